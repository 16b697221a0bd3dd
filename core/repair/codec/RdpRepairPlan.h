#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/repair/codec/RdpRepairPlanGroup.h"
#include "core/repair/codec/RepairSnapshotRef.h"

namespace kovra {

// The repair plan of one snapshot: reused groups first (ascending existing row id), then new
// groups in the order they were made. DataShardCount counts real members only, ParityShardCount
// parity slots. An immutable value.
struct RdpRepairPlan {
  RepairSnapshotRef Snapshot;
  std::string SourceFingerprint;
  std::int64_t SourceChunkCount = 0;
  std::int64_t SourceTotalBytes = 0;        // raw bytes
  std::int64_t SourceCasPhysicalBytes = 0;  // sum of every source chunk file's CompressedLength
  std::int64_t RepairShardBytes = 0;
  std::int64_t PaddingBytes = 0;
  std::int64_t SegmentPaddingBytes = 0;  // sum of (ShardSize - longest member) x DataSlotCount
  std::int64_t GroupCount = 0;
  std::int64_t ReusedGroupCount = 0;
  std::int64_t NewGroupCount = 0;
  std::int64_t DataShardCount = 0;
  std::int64_t ParityShardCount = 0;
  std::int64_t VirtualZeroCount = 0;
  std::vector<RdpRepairPlanGroup> Groups;

  std::int64_t Rdp10_2GroupCount() const { return Count("rdp_10_2"); }
  std::int64_t Rdp6_2GroupCount() const { return Count("rdp_6_2"); }
  std::int64_t Rdp4_2GroupCount() const { return Count("rdp_4_2"); }
  std::int64_t Rdp2_2GroupCount() const { return Count("rdp_2_2"); }

  // The number of groups whose CodingKind is exactly `codingKind`.
  std::int64_t Count(std::string_view codingKind) const;

  bool operator==(const RdpRepairPlan&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
