#include "core/common/fs/UniqueDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/common/fs/RepositoryFolders.h"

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
  if (fd < 0) return {};
  UniqueDir dir;
  dir.buffer_.reset(new (std::nothrow) std::uint8_t[kBufferBytes]);
  if (!dir.buffer_) {
    ::close(fd);
    errno = ENOMEM;
    return {};
  }
  dir.fd_ = fd;
  return dir;
}

void UniqueDir::Reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.reset();
  filled_ = 0;
  next_ = 0;
  error_ = 0;
}

const dirent* UniqueDir::Next() noexcept {
  for (;;) {
    if (next_ >= filled_) {
      if (!buffer_) {
        buffer_.reset(new (std::nothrow) std::uint8_t[kBufferBytes]);
        if (!buffer_) {
          errno = ENOMEM;
          error_ = ENOMEM;
          return nullptr;
        }
      }
      errno = 0;
      ssize_t got = -1;
      do {
        got = ::getdents64(fd_, buffer_.get(), kBufferBytes);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        filled_ = next_ = 0;
        if (got == 0) {
          buffer_.reset();
          errno = 0;
        }
        error_ = errno;
        return nullptr;
      }
      filled_ = static_cast<std::size_t>(got);
      next_ = 0;
    }
    // The kernel's records have the C library's dirent layout (64-bit inode and offset, record
    // length, type, name), which is how its own readdir hands them out.
    const auto* entry = reinterpret_cast<const dirent*>(buffer_.get() + next_);
    next_ += entry->d_reclen;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      return entry;
    }
  }
}

}  // namespace kovra
