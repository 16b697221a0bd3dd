#include "core/common/UniqueDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/common/RepositoryFolders.h"

namespace kovra {

UniqueDir UniqueDir::Open(const std::string& path, bool noFollow) noexcept {
  const auto at = RepositoryFolders::TryReach(path);
  if (!at) return {};
  // Below a repository no link is followed, the last one included.
  const bool confined = noFollow || at->FolderFd().IsOpen();
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (confined ? O_NOFOLLOW : 0);
  const int fd = ::openat(at->Folder(), at->Name(), flags);
  if (fd < 0) return {};
  return FromFd(fd);
}

UniqueDir UniqueDir::OpenAt(int parentFd, const char* name) noexcept {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  return FromFd(fd);
}

UniqueDir UniqueDir::FromFd(int fd) noexcept {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return {};
  }
  return UniqueDir(dir);
}

const dirent* UniqueDir::Next() noexcept {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (entry == nullptr) return nullptr;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      return entry;
    }
  }
}

}  // namespace kovra
