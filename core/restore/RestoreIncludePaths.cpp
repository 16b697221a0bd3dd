#include "core/restore/RestoreIncludePaths.h"

#include <algorithm>
#include <unordered_set>

#include "core/cas/manifestdb/ManifestDbPath.h"
#include "core/common/AsciiText.h"

namespace kovra {

std::vector<std::string> RestoreIncludePaths::NormalizeNonNull(
    const std::vector<std::string>& paths) {
  std::vector<std::string> result;
  for (const auto& raw : paths) {
    if (AsciiText::IsBlank(raw)) continue;
    // A backslash is an ordinary character of a name, not a separator.
    std::string path(AsciiText::Trim(raw));
    while (path.size() > 1 && path.starts_with("./")) path.erase(0, 2);
    const auto firstKept = path.find_first_not_of('/');
    path.erase(0, firstKept == std::string::npos ? path.size() : firstKept);
    if (!path.empty()) result.push_back(std::move(path));
  }
  return result;
}

bool RestoreIncludePaths::IsIncluded(std::string_view relativePath,
                                     const std::vector<std::string>& includes) {
  for (const std::string_view include : includes) {
    if (relativePath == include) return true;
    if (include.ends_with('/')) {
      if (relativePath.starts_with(include)) return true;
      std::string_view bare = include;
      while (bare.ends_with('/')) bare.remove_suffix(1);
      if (relativePath == bare) return true;
    } else if (relativePath.size() > include.size() && relativePath.starts_with(include) &&
               relativePath[include.size()] == '/') {
      return true;
    }
  }
  return false;
}

RestoreIncludePaths::DbSelection RestoreIncludePaths::BuildDbSelection(
    const std::optional<std::vector<std::string>>& includes) {
  DbSelection result;
  if (!includes || includes->empty()) return result;
  if (std::find(includes->begin(), includes->end(), ".") != includes->end()) {
    result.AnySelected = true;
    return result;
  }
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  std::unordered_set<std::string> seenFiles;
  std::unordered_set<std::string> seenDirs;
  for (const auto& path : *includes) {
    if (AsciiText::IsBlank(path)) continue;
    if (!path.ends_with('/')) {
      std::string file = ManifestDbPath::NormalizeRelPath(path);
      if (!file.empty() && seenFiles.insert(file).second) files.push_back(std::move(file));
    }
    std::string dir = ManifestDbPath::NormalizeRelPath(path + "/");
    if (!dir.empty() && seenDirs.insert(dir).second) dirs.push_back(std::move(dir));
  }
  if (!files.empty()) result.Selection.Files = std::move(files);
  if (!dirs.empty()) result.Selection.Dirs = std::move(dirs);
  result.AnySelected = !result.Selection.IsEmpty();
  return result;
}

std::vector<RequestedPathCheck::Request> RestoreIncludePaths::Requests(
    const std::vector<std::string>& includes) {
  std::vector<RequestedPathCheck::Request> requests;
  for (const auto& path : includes) {
    std::string cleaned = ManifestDbPath::NormalizeRelPath(path);
    if (cleaned.empty()) continue;
    requests.push_back({std::move(cleaned), path.ends_with('/') ? RequestedPathCheck::Kind::Folder
                                                                : RequestedPathCheck::Kind::Any});
  }
  return requests;
}

}  // namespace kovra
