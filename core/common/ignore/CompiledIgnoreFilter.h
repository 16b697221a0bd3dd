#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/ignore/GlobPattern.h"
#include "core/common/ignore/IPathIgnoreFilter.h"
#include "core/common/ignore/IPathTraversalHint.h"

namespace kovra {

// The rules of one kovraignore.json, compiled. Include rules (their own lists and the "!" lines
// of the exclude lists) win over every exclude rule; the traversal hint names the hidden folders
// an include rule may still select something below. Built by KovraIgnoreConfig::Compile;
// immutable, shared by the scan and the workers of a command.
class CompiledIgnoreFilter final : public IPathIgnoreFilter, public IPathTraversalHint {
 public:
  struct Rules {
    std::vector<GlobPattern> exclude;       // whole path, and a folder's path followed by "/"
    std::vector<GlobPattern> excludeFiles;  // the file name of files
    std::vector<GlobPattern> excludeDirs;   // each folder name on the path
    std::vector<GlobPattern> include;
    std::vector<GlobPattern> includeFiles;
    std::vector<GlobPattern> includeDirs;
    std::set<std::string> includeAncestors;  // literal folder prefixes of include patterns
    std::vector<std::string> traversalRoots;  // "" stands for the whole working folder
    bool traverseAll = false;
  };

  explicit CompiledIgnoreFilter(Rules rules) : rules_(std::move(rules)) {}

  bool IsIgnored(std::string_view logicalPath, IgnorePathKind kind) const override;
  bool ShouldTraverseIgnoredDirectory(std::string_view logicalDirectory) const override;

 private:
  bool IsFileIgnored(std::string_view path) const;
  bool IsDirectoryIgnored(std::string_view path) const;

  Rules rules_;
};

}  // namespace kovra
