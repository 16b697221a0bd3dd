#include "cli/host/RepositoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

[[noreturn]] void ThrowLockIo(const char* action, const std::string& path, int error) {
  throw RepositoryLockFileError(fmt::format("Could not {} the repository lock file '{}': {}.",
                                            action, path, std::strerror(error)));
}

}  // namespace

RepositoryLock::RepositoryLock(RepositoryLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

RepositoryLock& RepositoryLock::operator=(RepositoryLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void RepositoryLock::Release() noexcept {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0) ::close(fd);
}

RepositoryLock RepositoryLock::Acquire(std::string_view workspaceRoot, Access access) {
  const std::string path = KovraPaths::GetLockPath(workspaceRoot);
  // O_NOFOLLOW: a planted link must not make the truncation below hit another file; O_NONBLOCK:
  // a FIFO planted there must not hold the run before the type check refuses it.
  constexpr int kCommonFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  bool writable = false;
  if (access == Access::Read) {
    // A reading run records nothing, so it also runs where nothing can be written (a full disk).
    fd = ::open(path.c_str(), O_RDONLY | kCommonFlags);
  }
  // A missing lock file is made for a reading run too, without its lines.
  if (fd < 0 && (access == Access::Write || errno == ENOENT)) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | kCommonFlags, 0644);
    writable = fd >= 0 && access == Access::Write;
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
      // Read-only media, or a lock file this user may not write: a lock taken through a
      // read-only descriptor keeps other runs out just as well; only the holder's lines go
      // unrecorded.
      const int writeError = errno;
      fd = ::open(path.c_str(), O_RDONLY | kCommonFlags);
      if (fd < 0 && errno == ENOENT) {
        // No lock file on read-only media: nothing there can change, so no run needs keeping
        // apart.
        if (writeError == EROFS) return RepositoryLock();
        errno = writeError;
      }
    }
  }
  if (fd < 0) {
    const int error = errno;
    // The repository folder vanished after it was found: nothing left to protect.
    if (error == ENOENT) return RepositoryLock();
    if (error == ELOOP) {
      throw RepositoryLockFileError(fmt::format(
          "The repository lock file '{}' is a symbolic link. Remove it and run the command again.",
          path));
    }
    ThrowLockIo("open", path, error);
  }
  RepositoryLock lock(fd);

  struct stat info{};
  if (::fstat(fd, &info) != 0) ThrowLockIo("inspect", path, errno);
  if (!S_ISREG(info.st_mode)) {
    throw RepositoryLockFileError(fmt::format(
        "The repository lock file '{}' is not a regular file. Remove it and run the command again.",
        path));
  }
  // The lock comes before the truncation so that a refused run never wipes the holder's lines.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) {
      throw RepositoryLockHeldError(
          "Another Kovra process is already running for this repository.\nLock: " + path);
    }
    ThrowLockIo("lock", path, error);
  }

  if (!writable) return lock;
  if (::ftruncate(fd, 0) != 0) ThrowLockIo("truncate", path, errno);
  const std::string content =
      fmt::format("\xEF\xBB\xBFpid={}\nhost={}\nstarted_utc={}\n", ::getpid(), HostName(),
                  UtcTicks::FormatRoundTrip(UtcTicks::Now()));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::pwrite(fd, content.data() + written, content.size() - written,
                               static_cast<off_t>(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLockIo("write", path, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) ThrowLockIo("flush", path, errno);
  return lock;
}

}  // namespace kovra
