#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/ignore/IPathIgnoreFilter.h"
#include "core/common/scan/IWorkingFolderFileSource.h"
#include "core/common/scan/WorkingFolderFileSource.h"

namespace kovra {

// The scan of one sub-folder of the working folder (a scoped save): the plain scan over the
// scope folder, with every entry reported and judged by the workspace's ignore rules under its
// workspace path (the scope's logical prefix in front). The prefixed filter offers no traversal
// hint, so an ignored folder inside the scope is never entered. Holds no walk state.
class ScopedWorkingFolderFileSource final : public IWorkingFolderFileSource {
 public:
  // Puts a scope's prefix in front of each path before asking the workspace filter. Immutable.
  class PrefixedPathIgnoreFilter final : public IPathIgnoreFilter {
   public:
    // Throws ArgumentNullError ("inner") for a null inner filter.
    PrefixedPathIgnoreFilter(std::shared_ptr<const IPathIgnoreFilter> inner, std::string prefix);
    bool IsIgnored(std::string_view logicalPath, IgnorePathKind kind) const override;
    // prefix "" → path; path "" → prefix; else prefix "/" path.
    std::string Prefix(std::string_view path) const;

   private:
    std::shared_ptr<const IPathIgnoreFilter> inner_;
    std::string prefix_;
  };

  // Throws ArgumentNullError ("physicalRootDirectory", "workspaceIgnore") for a blank root or a
  // null filter. The prefix is the scope's path in the workspace as typed: "\" becomes "/" and
  // "/" at both ends are dropped; "" is the workspace root.
  ScopedWorkingFolderFileSource(std::string_view physicalRootDirectory,
                                std::string_view logicalPrefix,
                                std::shared_ptr<const IPathIgnoreFilter> workspaceIgnore,
                                bool emitDirectoryBoundaries, bool reportScopeRoot);

  // When asked, first a RealDirectory entry for the scope folder itself (unless the workspace
  // rules hide it), then the inner walk's entries under their workspace paths.
  std::unique_ptr<WorkingFolderEntryStream> EnumerateEntries(std::stop_token stop) const override;

  const std::string& Prefix() const { return prefix_; }

 private:
  std::string root_;
  std::string prefix_;
  std::shared_ptr<const IPathIgnoreFilter> workspaceIgnore_;
  std::shared_ptr<const PrefixedPathIgnoreFilter> prefixedFilter_;
  bool reportScopeRoot_;
  WorkingFolderFileSource inner_;
};

}  // namespace kovra
