/*
 * Turns the parity arithmetic of a repair group into XORs of whole segments, both to make parity
 * and to rebuild lost shards. Encoding describes each P and Q segment as a 64-bit row naming the
 * source segments to XOR, and XorBitMatrix carries the rows out. Recovery writes the same
 * relations as equations over the lost segments, solves them for such rows and runs these the same
 * way. Lost data is rebuilt before lost parity, because parity is then encoded again from the full
 * data. The constructor fixes the variant and field polynomial that the rest relies on.
 */
#include "core/repair/codec/RdpCodec.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/common/KovraErrors.h"
#include "core/repair/codec/XorBitMatrix.h"

namespace kovra {
namespace {

using Shard = std::vector<std::uint8_t>;

// The field polynomials, x^w term included: x^2+x+1, x^3+x+1, x^4+x+1.
std::uint32_t PolynomialFor(std::int32_t bits) {
  // Bit i is the coefficient of x^i, so 19 = 10011b stands for x^4+x+1.
  switch (bits) {
    case 2:
      return 7;
    case 3:
      return 11;
    case 4:
      return 19;
    default:
      throw ArgumentOutOfRangeError("Unsupported XOR-matrix field size.", "bits");
  }
}

// Segment `segment` of `shard` as far as the shard's bytes reach into it (possibly empty).
std::span<const std::uint8_t> SegmentOf(std::span<const std::uint8_t> shard, int segment,
                                        std::size_t segmentSize) {
  // With segments of 4 bytes, a 6-byte shard gives 4 bytes for segment 0, 2 bytes for segment 1
  // and an empty span for segment 2.
  const std::size_t start = static_cast<std::size_t>(segment) * segmentSize;
  if (shard.size() <= start) return {};
  return shard.subspan(start, std::min(segmentSize, shard.size() - start));
}

// Unlike SegmentOf this does not clip, so the shard must already have its full ShardSize bytes.
std::span<std::uint8_t> OutputSegment(Shard& shard, int segment, std::size_t segmentSize) {
  return std::span<std::uint8_t>(shard).subspan(static_cast<std::size_t>(segment) * segmentSize,
                                                segmentSize);
}

}  // namespace

RdpCodec::RdpCodec(const RdpVariant& variant) : variant_(variant) {
  if (variant.ParityShardCount != 2) {
    throw ArgumentError("RDP repair codec requires exactly two parity shards.", "variant");
  }
  // The powers of x repeat after 2^w - 1 steps (15 for w = 4). Two slots with the same power would
  // have the same Q coefficient, and losing both could not be solved. The outer cases keep the
  // shift in range; other widths without a polynomial are turned away by PolynomialFor.
  const std::int64_t fieldElements = variant.SegmentCount <= 0 ? 0
                                     : variant.SegmentCount >= 32
                                         ? INT64_MAX
                                         : (std::int64_t{1} << variant.SegmentCount) - 1;
  if (fieldElements < variant.DataShardCount) {
    throw ArgumentError("RDP variant has more data shards than its XOR matrix field can address.",
                        "variant");
  }
  polynomial_ = PolynomialFor(variant.SegmentCount);
}

// Expects `a` below 2^w. Each round doubles `a`, and a bit leaving the top is folded back by the
// polynomial: for w = 4, 8 times 2 shifts to 16, and 16 ^ 19 = 3.
std::uint32_t RdpCodec::GfMultiply(std::uint32_t a, std::uint32_t b) const noexcept {
  const int w = variant_.SegmentCount;
  const std::uint32_t mask = (1u << w) - 1;
  std::uint32_t result = 0;
  while (b != 0) {
    if (b & 1u) result ^= a;
    b >>= 1;
    const bool carry = (a >> (w - 1)) & 1u;
    a <<= 1;
    if (carry) a ^= polynomial_;
    a &= mask;
  }
  return result & mask;
}

// For w = 4, slot 3 and segment 1, the factor is 8 and the product 8 * 2 = 3, so that segment
// enters Q segments 0 and 1.
std::uint32_t RdpCodec::QMask(int slot, int segment) const noexcept {
  std::uint32_t factor = 1;
  for (int k = 0; k < slot; ++k) factor = GfMultiply(factor, 2);
  return GfMultiply(factor, 1u << segment);
}

void RdpCodec::ValidateLayout(const RdpLayout& layout) const {
  if (layout.SegmentCount != variant_.SegmentCount) {
    throw ArgumentError("RDP layout row count does not match variant.", "layout");
  }
  // The product is taken in 64 bits so that it cannot wrap and match by chance. OutputSegment
  // depends on this equality to stay inside the shard.
  if (layout.SegmentSize < 1 ||
      static_cast<std::int64_t>(layout.ShardSize) !=
          static_cast<std::int64_t>(layout.SegmentCount) * layout.SegmentSize) {
    throw ArgumentError("Invalid RDP layout.", "layout");
  }
}

std::array<Shard, 2> RdpCodec::Encode(std::span<const std::span<const std::uint8_t>> dataShards,
                                      const RdpLayout& layout) const {
  std::array<Shard, 2> parity;
  EncodeInto(dataShards, layout, parity);
  return parity;
}

void RdpCodec::EncodeInto(std::span<const std::span<const std::uint8_t>> dataShards,
                          const RdpLayout& layout, std::array<Shard, 2>& parity) const {
  if (dataShards.size() != static_cast<std::size_t>(variant_.DataShardCount)) {
    throw ArgumentError(
        fmt::format("Expected {} data shards, got {}.", variant_.DataShardCount, dataShards.size()),
        "dataShards");
  }
  // The layout and slot lengths are checked before `parity` is touched, so a rejected call leaves
  // the caller's buffers as they were.
  ValidateLayout(layout);
  for (const auto& slot : dataShards) {
    if (slot.size() > static_cast<std::size_t>(layout.ShardSize)) {
      throw ArgumentError("Data shard exceeds RDP layout shard size.", "dataShards");
    }
  }
  EncodeChecked(dataShards, layout, parity);
}

void RdpCodec::EncodeChecked(std::span<const std::span<const std::uint8_t>> dataShards,
                             const RdpLayout& layout, std::array<Shard, 2>& parity) const {
  const int w = variant_.SegmentCount;
  const std::size_t s = static_cast<std::size_t>(layout.SegmentSize);
  // The outputs are XOR accumulators, so they start as zeros.
  for (Shard& shard : parity) shard.assign(static_cast<std::size_t>(layout.ShardSize), 0);

  // Source k*w+i is segment i of slot k; outputs are P's segments, then Q's.
  std::vector<std::span<const std::uint8_t>> sources;
  // The push order must match the bit numbers used in the rows below. The constructor's slot limit
  // keeps them within 64 bits: 15 slots of 4 segments end at bit 59.
  for (std::size_t k = 0; k < dataShards.size(); ++k) {
    for (int i = 0; i < w; ++i) sources.push_back(SegmentOf(dataShards[k], i, s));
  }
  std::vector<std::span<std::uint8_t>> outputs;
  std::vector<std::uint64_t> rows;
  for (int j = 0; j < w; ++j) {
    outputs.push_back(OutputSegment(parity[0], j, s));
    std::uint64_t row = 0;
    // P segment j takes segment j of each slot: with w = 4 and two slots, row 1 has bits 1 and 5.
    for (std::size_t k = 0; k < dataShards.size(); ++k) row |= std::uint64_t{1} << (k * w + j);
    rows.push_back(row);
  }
  for (int j = 0; j < w; ++j) {
    outputs.push_back(OutputSegment(parity[1], j, s));
    std::uint64_t row = 0;
    for (std::size_t k = 0; k < dataShards.size(); ++k) {
      for (int i = 0; i < w; ++i) {
        // QMask tells which Q segments a source feeds; testing its bit j turns that round into the
        // sources of Q segment j.
        if ((QMask(static_cast<int>(k), i) >> j) & 1u) row |= std::uint64_t{1} << (k * w + i);
      }
    }
    rows.push_back(row);
  }
  XorBitMatrix::ApplyInto(sources, outputs, rows, s);
}

RdpRecoverResult RdpCodec::Recover(std::vector<std::optional<Shard>> dataShards,
                                   std::vector<std::optional<Shard>> parityShards,
                                   const RdpLayout& layout) const {
  if (dataShards.size() != static_cast<std::size_t>(variant_.DataShardCount)) {
    throw ArgumentError(
        fmt::format("Expected {} data shards, got {}.", variant_.DataShardCount, dataShards.size()),
        "dataShards");
  }
  if (parityShards.size() != static_cast<std::size_t>(variant_.ParityShardCount)) {
    throw ArgumentError(fmt::format("Expected {} parity shards, got {}.", variant_.ParityShardCount,
                                    parityShards.size()),
                        "parityShards");
  }
  ValidateLayout(layout);
  const std::size_t shardSize = static_cast<std::size_t>(layout.ShardSize);

  std::vector<int> missingData;
  for (std::size_t k = 0; k < dataShards.size(); ++k) {
    // Only an absent optional counts as lost. A present but empty vector is a supplied shard of
    // the wrong length and is rejected.
    if (!dataShards[k]) {
      missingData.push_back(static_cast<int>(k));
    } else if (dataShards[k]->size() != shardSize) {
      throw ArgumentError("All supplied data shards must be padded to the RDP layout shard size.",
                          "dataShards");
    }
  }
  std::array<bool, 2> parityPresent{};
  int missingParity = 0;
  for (std::size_t p = 0; p < parityShards.size(); ++p) {
    parityPresent[p] = parityShards[p].has_value();
    if (!parityShards[p]) {
      ++missingParity;
    } else if (parityShards[p]->size() != shardSize) {
      throw ArgumentError("All supplied parity shards must be padded to the RDP layout shard size.",
                          "parityShards");
    }
  }
  // Each lost shard uses up one parity shard, whichever kind it is, so one data slot and P can be
  // lost together, but not two data slots and P.
  if (static_cast<int>(missingData.size()) + missingParity > variant_.ParityShardCount) {
    throw InvalidOperationError(
        "RDP group has more missing shards than repair parity can recover.");
  }

  RdpRecoverResult result;
  result.MissingDataShardCount = static_cast<std::int32_t>(missingData.size());
  result.MissingParityShardCount = missingParity;
  // Lost slots become zero-filled buffers of full size, since the rebuilt segments are XORed into
  // them. Supplied shards are moved, not copied.
  for (auto& shard : dataShards) {
    result.DataShards.push_back(shard ? std::move(*shard) : Shard(shardSize));
  }
  for (auto& shard : parityShards) {
    result.ParityShards.push_back(shard ? std::move(*shard) : Shard(shardSize));
  }

  // This has to come before the parity step, which would otherwise encode the zero-filled
  // placeholders as if they were data.
  if (!missingData.empty()) {
    RecoverMissingData(result.DataShards, missingData, result.ParityShards, parityPresent, layout);
  }
  if (missingParity > 0) {
    std::vector<std::span<const std::uint8_t>> slots(result.DataShards.begin(),
                                                     result.DataShards.end());
    std::array<Shard, 2> encoded;
    EncodeChecked(slots, layout, encoded);
    for (std::size_t p = 0; p < 2; ++p) {
      // Both parities are computed, but only an absent one is taken, so a supplied shard is
      // returned untouched even if it differs from the new encoding.
      if (!parityPresent[p]) result.ParityShards[p] = std::move(encoded[p]);
    }
  }
  return result;
}

// Builds one equation for each segment of each present parity shard, with lost segments on the
// Mask side and known ones on the Sources side. The solved rows then name the known segments to
// XOR into each lost one. The lost entries of `data` must already be zeroed and of full size.
void RdpCodec::RecoverMissingData(std::vector<Shard>& data, const std::vector<int>& missing,
                                  const std::vector<Shard>& parity,
                                  const std::array<bool, 2>& parityPresent,
                                  const RdpLayout& layout) const {
  const int w = variant_.SegmentCount;
  const int slots = variant_.DataShardCount;
  const std::size_t s = static_cast<std::size_t>(layout.SegmentSize);

  // Known segments: k*w+i for the surviving slots, then P's segments, then Q's. Unknown g*w+i is
  // segment i of the g-th missing slot.
  std::vector<int> missingPosition(static_cast<std::size_t>(slots), -1);
  for (std::size_t g = 0; g < missing.size(); ++g) {
    // If slots 1 and 4 are lost, slot 1 gets position 0 and slot 4 position 1; surviving slots
    // keep -1.
    missingPosition[static_cast<std::size_t>(missing[g])] = static_cast<int>(g);
  }
  std::vector<std::span<const std::uint8_t>> sources;
  for (int k = 0; k < slots; ++k) {
    for (int i = 0; i < w; ++i) {
      if (missingPosition[static_cast<std::size_t>(k)] >= 0) {
        // An empty span holds the place so that later sources keep their bit numbers. No equation
        // names it, because lost slots go into Mask.
        sources.emplace_back();
      } else {
        sources.push_back(SegmentOf(data[static_cast<std::size_t>(k)], i, s));
      }
    }
  }
  const int pBase = slots * w;
  const int qBase = pBase + w;
  for (int p = 0; p < 2; ++p) {
    for (int j = 0; j < w; ++j)
      sources.push_back(SegmentOf(parity[static_cast<std::size_t>(p)], j, s));
  }

  const auto bit = [](int index) { return std::uint64_t{1} << index; };
  std::vector<Equation> equations;
  // A lost parity shard is only a zero-filled buffer here, so it must add no equations; its
  // segments stay in `sources` unnamed.
  if (parityPresent[0]) {
    for (int i = 0; i < w; ++i) {
      // P segment i equals the XOR of segment i of every slot, so the parity segment joins the
      // known side. With w = 2, two slots and slot 1 lost, i = 0 gives Mask 1 and Sources 17,
      // which is P segment 0 (bit 4) and segment 0 of slot 0.
      Equation equation{0, bit(pBase + i)};
      for (int k = 0; k < slots; ++k) {
        const int g = missingPosition[static_cast<std::size_t>(k)];
        if (g >= 0) {
          equation.Mask |= bit(g * w + i);
        } else {
          equation.Sources |= bit(k * w + i);
        }
      }
      equations.push_back(equation);
    }
  }
  if (parityPresent[1]) {
    for (int j = 0; j < w; ++j) {
      // The same idea, with the Q pattern choosing the segments. With w = 2, two slots and slot 1
      // lost, j = 0 gives Mask 2 (its segment 1) and Sources 65 (Q segment 0 at bit 6, and segment
      // 0 of slot 0).
      Equation equation{0, bit(qBase + j)};
      for (int k = 0; k < slots; ++k) {
        const int g = missingPosition[static_cast<std::size_t>(k)];
        for (int i = 0; i < w; ++i) {
          if (((QMask(k, i) >> j) & 1u) == 0) continue;
          if (g >= 0) {
            equation.Mask |= bit(g * w + i);
          } else {
            equation.Sources |= bit(k * w + i);
          }
        }
      }
      equations.push_back(equation);
    }
  }

  const int unknowns = static_cast<int>(missing.size()) * w;
  const std::vector<std::uint64_t> solution = SolveBinarySystem(std::move(equations), unknowns);
  std::vector<std::span<std::uint8_t>> outputs;
  // Outputs follow the numbering of the unknowns, g*w+i, so that solution row u lands in the
  // segment it was solved for.
  for (int g = 0; g < static_cast<int>(missing.size()); ++g) {
    for (int i = 0; i < w; ++i) {
      outputs.push_back(OutputSegment(
          data[static_cast<std::size_t>(missing[static_cast<std::size_t>(g)])], i, s));
    }
  }
  // Sources and outputs do not overlap: the solution names surviving slots and present parity,
  // while the outputs lie in lost slots.
  XorBitMatrix::ApplyInto(sources, outputs, solution, s);
}

std::vector<std::uint64_t> RdpCodec::SolveBinarySystem(std::vector<Equation> equations,
                                                       int unknownCount) {
  if (unknownCount <= 0) return {};
  if (unknownCount > 63) {
    throw InvalidOperationError("Too many unknown RDP blocks for the current bit-mask solver.");
  }
  std::erase_if(equations, [](const Equation& e) { return e.Mask == 0; });

  const std::size_t rowCount = equations.size();
  std::vector<int> pivotOf(static_cast<std::size_t>(unknownCount), -1);
  // Counts the pivot rows found so far. Rows before r already hold a pivot, so the search for the
  // next column starts at r.
  std::size_t r = 0;
  for (int c = 0; c < unknownCount && r < rowCount; ++c) {
    const std::uint64_t column = std::uint64_t{1} << c;
    std::size_t found = r;
    while (found < rowCount && (equations[found].Mask & column) == 0) ++found;
    // A column without a pivot is passed over here and reported by the final loop.
    if (found == rowCount) continue;
    std::swap(equations[found], equations[r]);
    // Clearing the column above the pivot as well as below it makes back substitution unnecessary.
    for (std::size_t other = 0; other < rowCount; ++other) {
      if (other == r || (equations[other].Mask & column) == 0) continue;
      equations[other].Mask ^= equations[r].Mask;
      // Both sides take the same XOR, so the equation stays true and a segment named twice cancels
      // out. From Masks 3 and 2 with Sources A and B, the first row becomes Mask 1 with Sources A
      // ^ B.
      equations[other].Sources ^= equations[r].Sources;
    }
    pivotOf[static_cast<std::size_t>(c)] = static_cast<int>(r);
    ++r;
  }

  std::vector<std::uint64_t> solution;
  for (int c = 0; c < unknownCount; ++c) {
    const int pivot = pivotOf[static_cast<std::size_t>(c)];
    // A pivot is not enough, as its row may still contain an unknown that has none. A lone
    // equation with Mask 3 gives unknown 0 a pivot, but the Mask is not 1, so the value is not
    // fixed.
    if (pivot < 0 || equations[static_cast<std::size_t>(pivot)].Mask != (std::uint64_t{1} << c)) {
      throw InvalidOperationError("RDP recovery equations are underdetermined.");
    }
    solution.push_back(equations[static_cast<std::size_t>(pivot)].Sources);
  }
  return solution;
}

}  // namespace kovra
