#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/fs/UniqueFd.h"

namespace kovra {

// One spill file written through a fixed buffer: the buffer is the only memory it holds, so the
// spill's memory is (open writers) x (buffer size). Integers are little-endian. Errors are IoError
// naming the file. Close reports a failed final write; the destructor closes quietly (the
// clean-up path). One thread at a time.
class GcSpillFileWriter {
 public:
  enum class Mode { Truncate, Append };

  GcSpillFileWriter(std::string path, Mode mode, std::size_t bufferSize);
  ~GcSpillFileWriter();
  GcSpillFileWriter(const GcSpillFileWriter&) = delete;
  GcSpillFileWriter& operator=(const GcSpillFileWriter&) = delete;

  void Write(std::span<const std::uint8_t> bytes);
  void Write(std::string_view text);
  void WriteUInt16(std::uint16_t value);
  void WriteInt32(std::int32_t value);
  void WriteInt64(std::int64_t value);
  // Writes the buffered bytes to the file.
  void Flush();
  // Flushes and closes; later writes fail. Closing twice does nothing.
  void Close();
  bool IsOpen() const noexcept { return fd_.IsOpen(); }
  const std::string& Path() const noexcept { return path_; }

 private:
  void WriteThrough(const std::uint8_t* data, std::size_t size);

  std::string path_;
  UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

}  // namespace kovra
