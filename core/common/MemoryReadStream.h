#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/common/IReadStream.h"

namespace kovra {

// Reads a byte span that the caller keeps alive for the stream's life. An optional largest
// read lets callers and tests see how a reader copes with short reads.
class MemoryReadStream : public IReadStream {
 public:
  explicit MemoryReadStream(std::span<const std::uint8_t> bytes, std::size_t maxRead = 0)
      : bytes_(bytes), maxRead_(maxRead) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
    if (maxRead_ > 0) count = std::min(count, maxRead_);
    if (count > 0) std::memcpy(buffer.data(), bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::optional<std::uint64_t> LengthHint() const override { return bytes_.size() - position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t maxRead_;
  std::size_t position_ = 0;
};

}  // namespace kovra
