#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kovra {

// Applies a matrix over GF(2) to byte runs: output o becomes output o XOR every source whose bit
// is set in row o. This is how the parity codec multiplies by field constants and how it solves
// for lost segments: whole segments are XORed, never single bytes looked up in tables.
//
// The work is cut into tiles of a few KiB per segment, so each source tile is read from memory
// once and XORed into destination tiles that stay in the cache; the XOR itself is word-wide (AVX2
// where the processor has it). Stateless; safe from any thread as long as callers do not share
// output buffers.
class XorBitMatrix {
 public:
  // At most this many sources: a row is a 64-bit mask.
  static constexpr std::size_t kMaxSources = 64;

  // `outputs` are buffers of `segmentSize` bytes each, XORed into (not cleared first). A source
  // may be shorter than `segmentSize` and then counts as followed by zero bytes; it must not be
  // longer. `rows` has one mask per output; bit b names sources[b]. Sources and outputs must not
  // overlap.
  static void ApplyInto(std::span<const std::span<const std::uint8_t>> sources,
                        std::span<const std::span<std::uint8_t>> outputs,
                        std::span<const std::uint64_t> rows, std::size_t segmentSize);

  // dst[i] ^= src[i] for i < n. The two runs must not overlap.
  static void XorInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) noexcept;
};

}  // namespace kovra
