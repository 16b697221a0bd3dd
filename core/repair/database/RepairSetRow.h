#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

class ManifestRecordText;

// One RepairSet row of repair.db, hashes as upper-case hexadecimal and times as stored. An
// immutable value.
struct RepairSetRow {
  std::int64_t Id = 0;
  std::string SourceSnapshotId;
  std::string Space;
  std::string SourceFingerprint;  // hexadecimal
  std::int64_t SourceChunkCount = 0;
  std::int64_t SourceTotalBytes = 0;
  std::int64_t SourceCasPhysicalBytes = 0;
  std::int64_t RepairShardBytes = 0;
  std::int64_t PaddingBytes = 0;
  std::int64_t SegmentPaddingBytes = 0;
  std::int64_t GroupCount = 0;
  std::int64_t DataShardCount = 0;
  std::int64_t ParityShardCount = 0;
  std::int64_t VirtualZeroCount = 0;
  std::string SourceVerifiedAt;
  std::string SourceState;
  std::string StrategyId;
  std::string AlgorithmId;
  std::string ChunkerId = "rdp_shard_v1";  // no column holds it: always this text
  std::int32_t AlgorithmVersion = 0;
  std::string Status;  // "building" or "complete"
  std::string CreatedAt;
  std::optional<std::string> CompletedAt;  // absent while building

  bool operator==(const RepairSetRow&) const = default;
  std::string ToString() const;
  // Adds every field, in order, to a record text (RepairSetSummary's text starts with them).
  void AppendFields(ManifestRecordText& text) const;
};

}  // namespace kovra
