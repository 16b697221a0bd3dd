#include "core/common/fs/OpenBelowRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovra {
namespace {

constexpr std::uint64_t kNoLinks = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

int OpenResolving(int rootFd, const char* relativePath, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = resolve;
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, rootFd, relativePath, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

}  // namespace

int OpenBelowRoot::Open(int rootFd, const char* relativePath, int flags) noexcept {
  return OpenResolving(rootFd, relativePath, flags, RESOLVE_BENEATH | kNoLinks);
}

int OpenBelowRoot::OpenDescending(int rootFd, const char* relativePath, int flags) noexcept {
  const std::uint64_t resolve = IsPlainNames(relativePath) ? kNoLinks : RESOLVE_BENEATH | kNoLinks;
  return OpenResolving(rootFd, relativePath, flags, resolve);
}

bool OpenBelowRoot::IsPlainNames(std::string_view path) noexcept {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
    return false;
  }
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view name = path.substr(start, slash - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool OpenBelowRoot::ReachesFolderOf(int rootFd, std::string_view relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  if (slash == std::string_view::npos) return true;
  const std::string folder(relativePath.substr(0, slash));
  const int opened = Open(rootFd, folder.c_str(), O_PATH | O_DIRECTORY);
  if (opened < 0) return false;
  ::close(opened);
  return true;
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
