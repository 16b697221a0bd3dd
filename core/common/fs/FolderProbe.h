#pragma once

#include <string>

namespace kovra {

// Whether a folder stands at a path: the look commands and services take before they use a
// repository's folders. A path that cannot be examined holds no folder. Below a repository folder
// (RepositoryFolders) nothing is reached through a link: a link on the way there is damage
// (InvalidDataError naming it), and IsDirectory says the same of a link at the path itself; these
// are the only failures. Any thread.
class FolderProbe {
 public:
  // A folder, or (outside a repository) a link to one, at `path`.
  static bool IsDirectory(const std::string& path);
  // A folder itself at `path`; a link to a folder is not one.
  static bool IsRealDirectory(const std::string& path);
  // Whether the folder kovra keeps at `path` is there: false when nothing stands at the path (or
  // it cannot be examined). Below a repository folder anything else standing there (a file, a
  // FIFO, a link) is damage, RepositoryDamageError naming the path: a store or space folder of the
  // wrong kind is not one that was never made. Outside a repository as IsRealDirectory.
  static bool HasFolder(const std::string& path);
};

}  // namespace kovra
