/*
 * Both probes give false when the system call fails; stat follows a link at `path`, while lstat
 * examines the link itself.
 */
#include "core/common/FolderProbe.h"

#include <sys/stat.h>

namespace kovra {

bool FolderProbe::IsDirectory(const std::string& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FolderProbe::IsRealDirectory(const std::string& path) noexcept {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kovra
