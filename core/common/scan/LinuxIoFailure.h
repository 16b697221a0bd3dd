#pragma once

#include <string>
#include <string_view>

namespace kovra {

// Turns the error number of a failed system call of the scan into the typed failure that ends
// the walk. Stateless; any thread.
class LinuxIoFailure {
 public:
  // For lstat and readlink: "<operation> failed (access denied). Path='<path>', errno=13" and the
  // like; AccessDeniedError for EPERM and EACCES, PathTooLongError for ENAMETOOLONG, else IoError.
  [[noreturn]] static void ThrowFailFast(std::string_view path, std::string_view operation,
                                         int error);
  // For opening (`opening` true) or reading a folder's listing: AccessDeniedError,
  // DirectoryNotFoundError or PathTooLongError as the error says, else IoError
  // "Failed to enumerate entries under '<folder>'." or "Failed during enumeration under '<folder>'.".
  [[noreturn]] static void ThrowListing(std::string_view folder, bool opening, int error);
};

}  // namespace kovra
