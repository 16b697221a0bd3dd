#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra::gui {

// One repair set of repair.db, values copied as stored (times stay text).
struct GuiRepairSetRow {
  std::int64_t Id = 0;
  std::string SourceSnapshotId;
  std::string Space;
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
  std::int32_t AlgorithmVersion = 0;
  std::string Status;
  std::string CreatedAt;
  std::optional<std::string> CompletedAt;

  // "complete" in any ASCII case.
  bool IsComplete() const;

  bool operator==(const GuiRepairSetRow&) const = default;
};

}  // namespace kovra::gui
