#pragma once

#include <string>

namespace kovra {

// Whether a folder stands at a path: the look commands and services take before they use a
// repository's folders. Never throws; a path that cannot be examined holds no folder. Any thread.
class FolderProbe {
 public:
  // A folder, or a link to one, at `path`.
  static bool IsDirectory(const std::string& path) noexcept;
  // A folder itself at `path`; a link to a folder is not one.
  static bool IsRealDirectory(const std::string& path) noexcept;
};

}  // namespace kovra
