#include "core/common/RegularFileReadStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/common/FileErrors.h"
#include "core/common/KovraErrors.h"

namespace kovra {

RegularFileReadStream::RegularFileReadStream(std::string path, int folderFd)
    : path_(std::move(path)) {
  const char* name = path_.c_str();
  if (folderFd != AT_FDCWD) {
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos) name += slash + 1;
  }
  const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) {
      throw IoError("The file '" + path_ + "' was replaced by a symbolic link while saving.");
    }
    FileErrors::ThrowForErrno(errno, "open", path_);
  }
  fd_ = UniqueFd(fd);
  // The one look at the open file: the walk's lstat saw the name, this sees what was opened.
  struct stat info{};
  if (::fstat(fd, &info) != 0) FileErrors::ThrowForErrno(errno, "stat", path_);
  if (!S_ISREG(info.st_mode)) {
    throw IoError("The file '" + path_ + "' is no longer a regular file.");
  }
  openedLength_ = static_cast<std::uint64_t>(info.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
  if (openedLength_ >= kSequentialHintBytes) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

std::size_t RegularFileReadStream::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty() || atEnd_) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_.Get(), buffer.data(), buffer.size());
    if (got >= 0) {
      read_ += static_cast<std::uint64_t>(got);
      if (static_cast<std::size_t>(got) < buffer.size() && read_ >= openedLength_) atEnd_ = true;
      return static_cast<std::size_t>(got);
    }
    // Opened without blocking so that a FIFO swapped in cannot hang the open; a file system
    // that applies this to a regular file's reads gets a blocking descriptor on its first
    // refusal, which spares every other file the two calls of switching up front.
    if (errno == EAGAIN && !blocking_) {
      blocking_ = true;
      ::fcntl(fd_.Get(), F_SETFL, ::fcntl(fd_.Get(), F_GETFL) & ~O_NONBLOCK);
      continue;
    }
    if (errno != EINTR) FileErrors::ThrowForErrno(errno, "read", path_);
  }
}

std::optional<std::uint64_t> RegularFileReadStream::LengthHint() const {
  return openedLength_ - std::min(openedLength_, read_);
}

}  // namespace kovra
