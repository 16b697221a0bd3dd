#include "core/common/fs/FileReadStream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {

FileReadStream::FileReadStream(std::string path) : path_(std::move(path)) {
  int fd = -1;
  do {
    fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) {
      throw InvalidDataError(fmt::format(
          "The file '{}' is a symbolic link; kovra does not follow links to its own files.",
          path_));
    }
    FileErrors::ThrowForErrno(errno, "open", path_);
  }
  fd_ = UniqueFd(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) FileErrors::ThrowForErrno(errno, "inspect", path_);
  if (!S_ISREG(info.st_mode)) {
    throw InvalidDataError(fmt::format(
        "The file '{}' is not a regular file; kovra reads only regular files there.", path_));
  }
}

FileReadStream::FileReadStream(UniqueFd fd, std::string path)
    : path_(std::move(path)), fd_(std::move(fd)) {}

std::size_t FileReadStream::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_.Get(), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EAGAIN) {
      // Opened non-blocking so that nothing else could make the open wait; a regular file
      // ignores the flag on the file systems kovra knows, and where one does not, it goes.
      ::fcntl(fd_.Get(), F_SETFL, ::fcntl(fd_.Get(), F_GETFL) & ~O_NONBLOCK);
      continue;
    }
    if (errno != EINTR) FileErrors::ThrowForErrno(errno, "read", path_);
  }
}

std::uint64_t FileReadStream::Size() const {
  struct stat info {};
  if (::fstat(fd_.Get(), &info) != 0) FileErrors::ThrowForErrno(errno, "stat", path_);
  return static_cast<std::uint64_t>(info.st_size);
}

void FileReadStream::Rewind() {
  if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) FileErrors::ThrowForErrno(errno, "seek in", path_);
}

std::size_t FileReadStream::ReadFully(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    const std::size_t got = Read(buffer.subspan(total));
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace kovra
