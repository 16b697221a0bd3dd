#pragma once

#include <string_view>

namespace kovra {

// Opens a path below an open folder in one openat2(2) call that follows no link anywhere on the
// way and never leaves the folder (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS, RESOLVE_NO_MAGICLINKS).
// Stateless; any thread.
class OpenBelowRoot {
 public:
  // The new descriptor (close-on-exec), or -1 with errno set; repeated when interrupted. ELOOP
  // for a link on the way, ENOSYS or EPERM where the kernel or a sandbox refuses the call.
  static int Open(int rootFd, const char* relativePath, int flags) noexcept;
  // As Open, for reading a path a walk put together from the names it listed: when the path is
  // plain names only (none empty, "." or "..", and not absolute), following no link it can only
  // go down from the folder, so the kernel's closing check that the result lies below the folder
  // is left out. That check takes a lock all such opens on the machine share, on which 15
  // threads opening files by the thousand queued. A folder moved away while the lookup passes
  // it leaves a file that was below the folder when the lookup got there. Any other path is
  // opened as Open opens it.
  static int OpenDescending(int rootFd, const char* relativePath, int flags) noexcept;
  // Whether `path` is plain names only: not empty, not absolute, no name empty, "." or "..",
  // and no NUL character (which would cut the path a C string passes on).
  static bool IsPlainNames(std::string_view path) noexcept;
  // Whether the folder that holds `relativePath` opens below `rootFd` as Open opens a folder: a
  // real folder, reached without a link. A bare name is held by the root itself.
  static bool ReachesFolderOf(int rootFd, std::string_view relativePath);
  // Whether the call is available here, found out once (not before Linux 5.6, nor in a sandbox
  // that forbids it).
  static bool Available() noexcept;
};

}  // namespace kovra
