#include "core/common/ignore/CompiledIgnoreFilter.h"

namespace kovra {
namespace {

bool AnyMatches(const std::vector<GlobPattern>& patterns, std::string_view text) {
  for (const auto& pattern : patterns) {
    if (pattern.Matches(text)) return true;
  }
  return false;
}

// Whether a pattern matches the whole path or, for a folder, the path followed by "/" (so that
// the pattern "build/" names only folders).
bool AnyMatchesPathOrFolder(const std::vector<GlobPattern>& patterns, std::string_view path) {
  if (AnyMatches(patterns, path)) return true;
  if (patterns.empty()) return false;
  std::string withSlash(path);
  withSlash.push_back('/');
  return AnyMatches(patterns, withSlash);
}

// Whether a pattern matches a name on `path` (its non-empty segments): every one, or every one
// but the last when `withLast` is false. Read off the path in place: this runs for every entry of
// a walk.
bool AnyMatchesSegment(const std::vector<GlobPattern>& patterns, std::string_view path,
                       bool withLast) {
  if (patterns.empty()) return false;
  // A segment is judged once the next one is found, so the last one is known as such.
  std::string_view pending;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) {
      if (!pending.empty() && AnyMatches(patterns, pending)) return true;
      pending = path.substr(start, end - start);
    }
    start = end + 1;
  }
  return withLast && !pending.empty() && AnyMatches(patterns, pending);
}

std::string_view FileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool CompiledIgnoreFilter::IsIgnored(std::string_view logicalPath, IgnorePathKind kind) const {
  const int value = static_cast<int>(kind);
  return value == 0 || value == 1 ? IsFileIgnored(logicalPath) : IsDirectoryIgnored(logicalPath);
}

bool CompiledIgnoreFilter::IsFileIgnored(std::string_view path) const {
  if (path.empty()) return false;
  const std::string_view name = FileName(path);
  if (AnyMatches(rules_.include, path) || AnyMatches(rules_.includeFiles, name) ||
      AnyMatchesSegment(rules_.includeDirs, path, false)) {
    return false;
  }
  return AnyMatches(rules_.exclude, path) || AnyMatches(rules_.excludeFiles, name) ||
         AnyMatchesSegment(rules_.excludeDirs, path, false);
}

bool CompiledIgnoreFilter::IsDirectoryIgnored(std::string_view path) const {
  if (path.empty()) return false;
  if (AnyMatchesPathOrFolder(rules_.include, path) ||
      AnyMatchesSegment(rules_.includeDirs, path, true)) {
    return false;
  }
  return AnyMatchesPathOrFolder(rules_.exclude, path) ||
         AnyMatchesSegment(rules_.excludeDirs, path, true);
}

bool CompiledIgnoreFilter::ShouldTraverseIgnoredDirectory(std::string_view directory) const {
  if (rules_.traverseAll || directory.empty()) return true;
  while (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
  if (directory.empty()) return true;
  if (rules_.includeAncestors.count(std::string(directory)) != 0) return true;
  for (const auto& root : rules_.traversalRoots) {
    if (root.empty() || directory == root) return true;
    // The folder lies below the root, or on the way to it.
    if (directory.size() > root.size() && directory.substr(0, root.size()) == root &&
        directory[root.size()] == '/') {
      return true;
    }
    if (root.size() > directory.size() && std::string_view(root).substr(0, directory.size()) ==
                                              directory &&
        root[directory.size()] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace kovra
