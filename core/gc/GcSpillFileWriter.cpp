#include "core/gc/GcSpillFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {

GcSpillFileWriter::GcSpillFileWriter(std::string path, Mode mode, std::size_t bufferSize)
    : path_(std::move(path)), buffer_(bufferSize == 0 ? 1 : bufferSize) {
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path_.c_str(), flags, 0644);
  if (fd < 0) FileErrors::ThrowForErrno(errno, "open the garbage-collection spill file", path_);
  fd_ = UniqueFd(fd);
}

GcSpillFileWriter::~GcSpillFileWriter() {
  try {
    Close();
  } catch (...) {
    // The destructor is the clean-up path; the caller already has the first error.
  }
}

void GcSpillFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (!fd_.IsOpen()) throw ObjectDisposedError("The spill file '" + path_ + "' is closed.");
  if (bytes.size() > buffer_.size() - used_) {
    Flush();
    if (bytes.size() >= buffer_.size()) {
      WriteThrough(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void GcSpillFileWriter::Write(std::string_view text) {
  Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void GcSpillFileWriter::WriteUInt16(std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  Write(bytes);
}

void GcSpillFileWriter::WriteInt32(std::int32_t value) {
  std::uint8_t bytes[4];
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  Write(bytes);
}

void GcSpillFileWriter::WriteInt64(std::int64_t value) {
  std::uint8_t bytes[8];
  const auto u = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  Write(bytes);
}

void GcSpillFileWriter::Flush() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;
  WriteThrough(buffer_.data(), size);
}

void GcSpillFileWriter::Close() {
  if (!fd_.IsOpen()) return;
  try {
    Flush();
  } catch (...) {
    fd_.Reset();
    throw;
  }
  if (fd_.Close() != 0) FileErrors::ThrowForErrno(errno, "close the garbage-collection spill file", path_);
}

void GcSpillFileWriter::WriteThrough(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_.Get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowForErrno(errno, "write the garbage-collection spill file", path_);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace kovra
