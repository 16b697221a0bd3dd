#include "core/difftext/ConfinedFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {

UniqueFd ConfinedFile::OpenForReading() const {
  std::string leaf;
  const UniqueFd parent = folder_->OpenParent(relativePath_, false, leaf);
  // O_NONBLOCK keeps a fifo swapped in after the type check from blocking the open.
  UniqueFd fd(::openat(parent.Get(), leaf.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.IsOpen()) {
    if (errno == ELOOP) throw IoError("The path is not a regular file: " + FullPath());
    FileErrors::ThrowForErrno(errno, "open the file", FullPath());
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) FileErrors::ThrowForErrno(errno, "read the file", FullPath());
  if (!S_ISREG(info.st_mode)) throw IoError("The path is not a regular file: " + FullPath());
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace kovra
