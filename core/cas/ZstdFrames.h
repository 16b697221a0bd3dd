#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/ByteBuffer.h"

namespace kovra {

// One-shot zstd frames as the stores write them (content size in the header, no checksum, no
// dictionary) and bounded decompression that never trusts a size read from the data. Each thread
// keeps its own compression and decompression contexts; thread-safe.
class ZstdFrames {
 public:
  // `level` 0 means zstd's default level.
  static std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> raw, int level);
  // As Compress, into `buffer`: the frame is the returned first bytes of it. The buffer only
  // grows and is never cleared, so a caller that keeps it for many chunks allocates it once; a
  // chunk is megabytes, and fresh buffers cost more than the compression.
  static std::span<const std::uint8_t> CompressInto(std::span<const std::uint8_t> raw, int level,
                                                    ByteBuffer& buffer);
  // Decompresses one frame of at most `maxSize` bytes. A frame that declares more, produces a
  // different length than it declares, or is damaged is InvalidDataError naming `what`.
  static std::vector<std::uint8_t> DecompressBounded(std::span<const std::uint8_t> frame,
                                                     std::size_t maxSize, std::string_view what);
  // As DecompressBounded, into `buffer` as CompressInto uses it.
  static std::span<const std::uint8_t> DecompressBoundedInto(std::span<const std::uint8_t> frame,
                                                             std::size_t maxSize,
                                                             std::string_view what,
                                                             ByteBuffer& buffer);
  // Grows `buffer` to at least `size` bytes and returns its first `size` bytes; never shrinks it.
  // What it held is not kept when it grows, and the new bytes are not cleared: every caller fills
  // the bytes it asked for.
  static std::span<std::uint8_t> Reserve(ByteBuffer& buffer, std::size_t size);
  // Decompresses into `output`, which must be filled exactly; otherwise InvalidDataError naming
  // `what`.
  static void DecompressExact(std::span<const std::uint8_t> frame, std::span<std::uint8_t> output,
                              std::string_view what);
};

}  // namespace kovra
