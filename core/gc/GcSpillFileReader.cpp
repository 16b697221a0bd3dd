#include "core/gc/GcSpillFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/fs/FileErrors.h"

namespace kovra {

GcSpillFileReader::GcSpillFileReader(std::string path, std::size_t bufferSize)
    : path_(std::move(path)), buffer_(bufferSize == 0 ? 1 : bufferSize) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) FileErrors::ThrowForErrno(errno, "open the garbage-collection spill file", path_);
  fd_ = UniqueFd(fd);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t GcSpillFileReader::ReadFully(std::span<std::uint8_t> out) {
  std::size_t total = 0;
  while (total < out.size()) {
    const std::size_t got = ReadSome(out.subspan(total));
    if (got == 0) break;
    total += got;
  }
  return total;
}

std::size_t GcSpillFileReader::ReadSome(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  if (position_ == filled_ && !Refill()) return 0;
  const std::size_t count = std::min(out.size(), filled_ - position_);
  std::memcpy(out.data(), buffer_.data() + position_, count);
  position_ += count;
  return count;
}

void GcSpillFileReader::Skip(std::uint64_t count) {
  const std::size_t inBuffer = filled_ - position_;
  if (count <= inBuffer) {
    position_ += static_cast<std::size_t>(count);
    return;
  }
  const auto beyond = static_cast<off_t>(count - inBuffer);
  position_ = filled_ = 0;
  if (::lseek(fd_.Get(), beyond, SEEK_CUR) < 0) {
    FileErrors::ThrowForErrno(errno, "seek in the garbage-collection spill file", path_);
  }
}

bool GcSpillFileReader::Refill() {
  for (;;) {
    const ssize_t got = ::read(fd_.Get(), buffer_.data(), buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowForErrno(errno, "read the garbage-collection spill file", path_);
    }
    position_ = 0;
    filled_ = static_cast<std::size_t>(got);
    return got > 0;
  }
}

}  // namespace kovra
