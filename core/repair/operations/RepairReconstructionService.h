#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/repair/database/RepairGroupMemberRow.h"
#include "core/repair/database/RepairSetChunkRow.h"
#include "core/repair/database/RepairSetRow.h"
#include "core/repair/database/RepairShardRow.h"
#include "core/repair/operations/RepairChunkIdSet.h"
#include "core/repair/stores/CompressedCasObjectStore.h"
#include "core/repair/stores/RawRepairShardStore.h"

namespace kovra {

class RepairDb;

// Rebuilds, byte for byte, the chunk file of one damaged chunk from the parity group its repair
// set assigned it to: the other members' chunk files and the group's parity shards are loaded,
// every one that cannot be used counts as lost, the codec solves for the lost data slots, and the
// target's slot is cut back to its recorded length and proven by decompressing and hashing it
// against the chunk id. Writes nothing.
//
// The service keeps a reference to `db` (which must outlive it) and its own two stores; it holds
// nothing else between calls. One call at a time; slots are loaded one after another and the
// whole group (at most 12 shards) is held in memory while one chunk is rebuilt. Loading takes no
// lock of the chunk store.
class RepairReconstructionService {
 public:
  // ArgumentError "Workspace root must not be null or empty." ("workspaceRoot").
  RepairReconstructionService(std::string_view workspaceRoot, const RepairDb& db);

  // The rebuilt chunk file of `target`: exactly its member's compressed length, validated.
  // `damaged` holds every chunk found missing or corrupted, the target included; their files
  // are not read. Every failure that concerns this chunk is an exception whose message the
  // caller reports as the chunk's reason (InvalidDataError for the group's rows and too many
  // lost shards, the store's errors for a failed validation); SqliteError propagates;
  // OperationCanceledError when `stop` is requested, never turned into a lost slot.
  std::vector<std::uint8_t> ReconstructCompressedObject(const RepairSetRow& repairSet,
                                                        const RepairSetChunkRow& target,
                                                        const RepairChunkIdSet& damaged,
                                                        std::stop_token stop = {}) const;
  // One data slot: zeros for a virtual zero, the member's chunk file padded to `shardSize` when
  // its length is the recorded one, nothing (lost) for a damaged member or a file that cannot be
  // read or has another length. InvalidDataError "Non-virtual RDP member has no chunk hash.".
  // When given, `whyLost` receives why a file that was there to read was lost.
  std::optional<std::vector<std::uint8_t>> LoadDataShardOrNull(
      const RepairGroupMemberRow& member, const RepairChunkIdSet& damaged, std::int32_t shardSize,
      std::stop_token stop = {}, std::string* whyLost = nullptr) const;
  // One parity slot: the shard file when the row is complete and the file's length is both
  // `shardSize` and the recorded length; nothing (lost) otherwise or when it cannot be read.
  // `whyLost` as above.
  std::optional<std::vector<std::uint8_t>> LoadParityShardOrNull(
      const RepairShardRow& shard, std::int32_t shardSize, std::stop_token stop = {},
      std::string* whyLost = nullptr) const;

  // `bytes` followed by zeros up to `shardSize` (a copy; the same bytes when already that long).
  // InvalidDataError "Compressed object exceeds RDP shard size: actual=<n>, shard=<size>." when
  // longer.
  static std::vector<std::uint8_t> Pad(std::vector<std::uint8_t> bytes, std::int32_t shardSize);
  // A copy of the first `expectedLength` bytes. InvalidDataError "Unsupported recovered
  // compressed object length: <n>." outside 0..2147483647, "Recovered compressed object is
  // shorter than expected: actual=<n>, expected=<m>." when there are too few.
  static std::vector<std::uint8_t> Truncate(std::span<const std::uint8_t> bytes,
                                            std::int64_t expectedLength);

 private:
  const RepairDb& db_;
  CompressedCasObjectStore objects_;
  RawRepairShardStore shards_;
};

}  // namespace kovra
