#pragma once

#include <string_view>

namespace kovra {

// Turns a failed system call on a path into the program's typed failure, so that "not found" and
// "access denied" reach the exit-code classifier as such.
class FileErrors {
 public:
  // Throws FileNotFoundError (ENOENT), DirectoryNotFoundError (ENOTDIR), AccessDeniedError
  // (EACCES, EPERM), PathTooLongError (ENAMETOOLONG), StorageRefusedError (ENOSPC, EDQUOT, EROFS)
  // or IoError, with a message naming the action, the path and the cause (for EMFILE and ENFILE,
  // which limit on open files ran out).
  [[noreturn]] static void ThrowForErrno(int error, std::string_view action,
                                         std::string_view path);
};

}  // namespace kovra
