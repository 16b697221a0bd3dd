/*
 * Scans one sub-folder as if it were seen from the workspace root. The plain file source walks the
 * scope folder with paths relative to it, and the same prefixing filter object serves both
 * directions: the walk asks it about relative paths, which it turns into workspace paths for the
 * workspace rules, and ScopedWalk uses it to rewrite the paths of the entries coming out. An entry
 * for the scope folder itself can be put in front of the walk.
 */
#include "core/common/scan/ScopedWorkingFolderFileSource.h"

#include <algorithm>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"

namespace kovra {
namespace {

std::string NormalizePrefix(std::string_view logicalPrefix) {
  std::string prefix(logicalPrefix);
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
  const auto first = prefix.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const auto last = prefix.find_last_not_of('/');
  return prefix.substr(first, last - first + 1);
}

std::string CheckedRoot(std::string_view physicalRootDirectory) {
  if (AsciiText::IsBlank(physicalRootDirectory)) {
    throw ArgumentNullError("physicalRootDirectory must not be null or empty.",
                            "physicalRootDirectory");
  }
  return KovraPaths::NormalizeRoot(physicalRootDirectory);
}

// Returns a reference to the caller's own pointer, so the result must be copied while the argument
// lives, as the initialisers here do.
const std::shared_ptr<const IPathIgnoreFilter>& CheckedFilter(
    const std::shared_ptr<const IPathIgnoreFilter>& filter, const char* name) {
  if (!filter) throw ArgumentNullError(std::string(name) + " must not be null.", name);
  return filter;
}

// The inner walk's entries with the scope's prefix in front of each logical path.
class ScopedWalk final : public WorkingFolderEntryStream {
 public:
  ScopedWalk(std::unique_ptr<WorkingFolderEntryStream> inner,
             std::shared_ptr<const ScopedWorkingFolderFileSource::PrefixedPathIgnoreFilter> prefixer,
             std::optional<WorkingFolderEntry> scopeRoot, std::stop_token stop)
      : inner_(std::move(inner)),
        prefixer_(std::move(prefixer)),
        scopeRoot_(std::move(scopeRoot)),
        stop_(std::move(stop)) {}

  // The first call hands out the scope folder's entry if there is one, and later calls pull from
  // the inner walk. That first entry skips the prefixing below because its path is already the
  // workspace path.
  bool Next(WorkingFolderEntry& entry) override {
    if (!started_) {
      started_ = true;
      // The inner walk is not asked when the scope entry is returned, so a stop set before the
      // first pull has to be noticed here.
      ThrowIfCancellationRequested(stop_);
      if (scopeRoot_) {
        entry = std::move(*scopeRoot_);
        scopeRoot_.reset();
        return true;
      }
    }
    if (!inner_->Next(entry)) return false;
    ThrowIfCancellationRequested(stop_);
    // With the prefix src, a.txt becomes src/a.txt, and the empty path of a root boundary becomes
    // src. PhysicalPath is left as it is.
    entry.LogicalPath = prefixer_->Prefix(entry.LogicalPath);
    return true;
  }

 private:
  std::unique_ptr<WorkingFolderEntryStream> inner_;
  std::shared_ptr<const ScopedWorkingFolderFileSource::PrefixedPathIgnoreFilter> prefixer_;
  std::optional<WorkingFolderEntry> scopeRoot_;
  std::stop_token stop_;
  bool started_ = false;
};

}  // namespace

ScopedWorkingFolderFileSource::PrefixedPathIgnoreFilter::PrefixedPathIgnoreFilter(
    std::shared_ptr<const IPathIgnoreFilter> inner, std::string prefix)
    : inner_(CheckedFilter(inner, "inner")), prefix_(std::move(prefix)) {}

bool ScopedWorkingFolderFileSource::PrefixedPathIgnoreFilter::IsIgnored(
    std::string_view logicalPath, IgnorePathKind kind) const {
  return inner_->IsIgnored(Prefix(logicalPath), kind);
}

std::string ScopedWorkingFolderFileSource::PrefixedPathIgnoreFilter::Prefix(
    std::string_view path) const {
  if (prefix_.empty()) return std::string(path);
  if (path.empty()) return prefix_;
  std::string full;
  full.reserve(prefix_.size() + 1 + path.size());
  full.append(prefix_).push_back('/');
  full.append(path);
  return full;
}

// Members are built in the order the class declares them: the prefixed filter reads
// workspaceIgnore_ and prefix_, and inner_ reads root_, prefix_ and the filter. Moving inner_ or
// the filter ahead of those fields would read members not yet built.
ScopedWorkingFolderFileSource::ScopedWorkingFolderFileSource(
    std::string_view physicalRootDirectory, std::string_view logicalPrefix,
    std::shared_ptr<const IPathIgnoreFilter> workspaceIgnore, bool emitDirectoryBoundaries,
    bool reportScopeRoot)
    : root_(CheckedRoot(physicalRootDirectory)),
      prefix_(NormalizePrefix(logicalPrefix)),
      workspaceIgnore_(CheckedFilter(workspaceIgnore, "workspaceIgnore")),
      prefixedFilter_(std::make_shared<const PrefixedPathIgnoreFilter>(workspaceIgnore_, prefix_)),
      reportScopeRoot_(reportScopeRoot),
      // Only the workspace root holds the repository; a ".kovra" inside a scope is user data that
      // a full save keeps, so a scoped save must keep it too.
      inner_(root_, prefixedFilter_, emitDirectoryBoundaries, prefix_.empty()) {}

std::unique_ptr<WorkingFolderEntryStream> ScopedWorkingFolderFileSource::EnumerateEntries(
    std::stop_token stop) const {
  std::optional<WorkingFolderEntry> scopeRoot;
  // The unprefixed filter is asked because prefix_ is already a workspace path. A hidden scope
  // folder loses only its own entry; the inner walk is still started.
  if (reportScopeRoot_ && !workspaceIgnore_->IsIgnored(prefix_, IgnorePathKind::Directory)) {
    scopeRoot.emplace();
    scopeRoot->LogicalPath = prefix_;
    scopeRoot->PhysicalPath = root_;
    scopeRoot->Kind = WorkingFolderEntryKind::RealDirectory;
  }
  // The stream shares ownership of the prefixing filter, and the stop token goes both to the inner
  // walk and to the wrapper, which checks it itself.
  return std::make_unique<ScopedWalk>(inner_.EnumerateEntries(stop), prefixedFilter_,
                                      std::move(scopeRoot), stop);
}

}  // namespace kovra
