#include "core/common/fs/OpenBelowRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kovra {

int OpenBelowRoot::Open(int rootFd, const char* relativePath, int flags) noexcept {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, rootFd, relativePath, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

bool OpenBelowRoot::Available() noexcept {
  // Only a refusal of the call itself tells: a working folder that is gone fails the look at it
  // in other ways.
  static const bool available = [] {
    const int fd = Open(AT_FDCWD, ".", O_PATH | O_DIRECTORY);
    if (fd < 0) return errno != ENOSYS && errno != EPERM;
    ::close(fd);
    return true;
  }();
  return available;
}

}  // namespace kovra
