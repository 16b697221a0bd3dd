#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kovra {

// The byte rules of rebuilding a chunk file from its group: a member's data slot is its chunk
// file zero-filled to the shard size, and a rebuilt slot is cut back to the member's recorded
// compressed length. Stateless; safe from any thread.
class RepairReconstructionService {
 public:
  // `bytes` followed by zeros up to `shardSize` (a copy; the same bytes when already that long).
  // InvalidDataError "Compressed object exceeds RDP shard size: actual=<n>, shard=<size>." when
  // longer.
  static std::vector<std::uint8_t> Pad(std::vector<std::uint8_t> bytes, std::int32_t shardSize);
  // A copy of the first `expectedLength` bytes. InvalidDataError "Unsupported recovered
  // compressed object length: <n>." outside 0..2147483647, "Recovered compressed object is
  // shorter than expected: actual=<n>, expected=<m>." when there are too few.
  static std::vector<std::uint8_t> Truncate(std::span<const std::uint8_t> bytes,
                                            std::int64_t expectedLength);
};

}  // namespace kovra
