#include "core/common/RegularFileReadStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/common/FileErrors.h"
#include "core/common/KovraErrors.h"

namespace kovra {

RegularFileReadStream::RegularFileReadStream(std::string path) : path_(std::move(path)) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) {
      throw IoError("The file '" + path_ + "' was replaced by a symbolic link while saving.");
    }
    FileErrors::ThrowForErrno(errno, "open", path_);
  }
  fd_ = UniqueFd(fd);
  struct stat info{};
  if (::fstat(fd, &info) != 0) FileErrors::ThrowForErrno(errno, "stat", path_);
  if (!S_ISREG(info.st_mode)) {
    throw IoError("The file '" + path_ + "' is no longer a regular file.");
  }
  openedLength_ = static_cast<std::uint64_t>(info.st_size);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

std::size_t RegularFileReadStream::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_.Get(), buffer.data(), buffer.size());
    if (got >= 0) {
      read_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) FileErrors::ThrowForErrno(errno, "read", path_);
  }
}

std::optional<std::uint64_t> RegularFileReadStream::LengthHint() const {
  return openedLength_ - std::min(openedLength_, read_);
}

}  // namespace kovra
