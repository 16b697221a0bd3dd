#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "core/cas/IChunker.h"

namespace kovra {

// Content-defined chunking with a Gear rolling hash: h = 2h + gear[byte] (mod 2^32) over every
// byte of the chunk; a byte ends a chunk when the chunk has at least minSize bytes and
// (h & mask) == 0, or when it has maxSize bytes. The gear table (xorshift32 from 0x12345678) and
// the mask rule are part of the repository format: other values store the same files as
// different chunks. Immutable; one instance serves any number of concurrent sequences.
class FastCdcChunker : public IChunker {
 public:
  // Each read asks the stream for this many bytes.
  static constexpr std::size_t kReadSize = 8192;

  // ArgumentOutOfRangeError naming "minSize" (not > 0), "avgSize" (not > minSize) or "maxSize"
  // (below avgSize), checked in that order.
  FastCdcChunker(std::int32_t minSize, std::int32_t avgSize, std::int32_t maxSize);

  std::unique_ptr<IChunkSequence> Chunk(IReadStream& stream,
                                        std::stop_token stop = {}) const override;

  std::uint32_t Mask() const noexcept { return mask_; }
  std::int32_t MinSize() const noexcept { return minSize_; }
  std::int32_t MaxSize() const noexcept { return maxSize_; }
  static const std::array<std::uint32_t, 256>& GearTable();

 private:
  std::int32_t minSize_;
  std::int32_t avgSize_;
  std::int32_t maxSize_;
  std::uint32_t mask_;
};

}  // namespace kovra
