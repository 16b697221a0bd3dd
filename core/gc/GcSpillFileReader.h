#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/common/fs/UniqueFd.h"

namespace kovra {

// One spill file read sequentially through a fixed buffer, with forward skips that seek instead
// of reading. Errors are IoError naming the file. One thread at a time.
class GcSpillFileReader {
 public:
  GcSpillFileReader(std::string path, std::size_t bufferSize);
  GcSpillFileReader(const GcSpillFileReader&) = delete;
  GcSpillFileReader& operator=(const GcSpillFileReader&) = delete;

  // Fills `out` as far as the file allows; returns the bytes read (fewer only at the end).
  std::size_t ReadFully(std::span<std::uint8_t> out);
  // Up to out.size() bytes, at least one unless at the end; 0 at the end.
  std::size_t ReadSome(std::span<std::uint8_t> out);
  // Moves forward `count` bytes; running past the end is found by the next read.
  void Skip(std::uint64_t count);
  const std::string& Path() const noexcept { return path_; }

 private:
  bool Refill();

  std::string path_;
  UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace kovra
