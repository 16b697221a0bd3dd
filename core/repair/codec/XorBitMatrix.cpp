#include "core/repair/codec/XorBitMatrix.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

// Bytes per segment handled in one pass: with up to eight destination segments of this size the
// destination tiles stay in the first- or second-level cache while the sources stream through.
constexpr std::size_t kTileSize = 8192;

// A 32-byte vector that may sit at any address and alias any bytes.
using Block = std::uint64_t __attribute__((vector_size(32), aligned(1), may_alias));

}  // namespace

void XorBitMatrix::ApplyInto(std::span<const std::span<const std::uint8_t>> sources,
                             std::span<const std::span<std::uint8_t>> outputs,
                             std::span<const std::uint64_t> rows, std::size_t segmentSize) {
  if (sources.size() > kMaxSources) {
    throw ArgumentError("An XOR bit matrix takes at most 64 sources.", "sources");
  }
  if (rows.size() != outputs.size()) {
    throw ArgumentError("An XOR bit matrix needs one row per output.", "rows");
  }
  for (const auto& output : outputs) {
    if (output.size() != segmentSize) {
      throw ArgumentError("Every XOR bit matrix output must be one segment long.", "outputs");
    }
  }
  for (const auto& source : sources) {
    if (source.size() > segmentSize) {
      throw ArgumentError("An XOR bit matrix source is longer than a segment.", "sources");
    }
  }

  // The transpose: for each source, the outputs it enters, so a source tile is read once.
  std::vector<std::vector<std::size_t>> targets(sources.size());
  for (std::size_t o = 0; o < rows.size(); ++o) {
    for (std::size_t b = 0; b < sources.size(); ++b) {
      if ((rows[o] >> b) & 1u) targets[b].push_back(o);
    }
  }

  for (std::size_t tile = 0; tile < segmentSize; tile += kTileSize) {
    const std::size_t tileEnd = std::min(segmentSize, tile + kTileSize);
    for (std::size_t b = 0; b < sources.size(); ++b) {
      const std::size_t end = std::min(tileEnd, sources[b].size());
      if (end <= tile || targets[b].empty()) continue;
      for (std::size_t o : targets[b]) {
        XorInto(outputs[o].data() + tile, sources[b].data() + tile, end - tile);
      }
    }
  }
}

// One copy for processors with AVX2 and one for the x86-64 baseline, chosen at load time; the
// loop works on 32-byte vectors (unaligned, may alias), so both copies compile to wide loads and
// XORs without a detour through the stack.
__attribute__((target_clones("avx2", "default"))) void XorBitMatrix::XorInto(
    std::uint8_t* dst, const std::uint8_t* src, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 4 * sizeof(Block) <= n; i += 4 * sizeof(Block)) {
    auto* d = reinterpret_cast<Block*>(dst + i);
    const auto* s = reinterpret_cast<const Block*>(src + i);
    const Block s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    d[0] ^= s0;
    d[1] ^= s1;
    d[2] ^= s2;
    d[3] ^= s3;
  }
  for (; i + sizeof(Block) <= n; i += sizeof(Block)) {
    *reinterpret_cast<Block*>(dst + i) ^= *reinterpret_cast<const Block*>(src + i);
  }
  for (; i < n; ++i) dst[i] ^= src[i];
}

}  // namespace kovra
