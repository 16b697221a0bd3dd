#pragma once

#include <cstdint>
#include <string>

#include "core/repair/codec/RdpRepairPlan.h"
#include "core/repair/codec/RepairSnapshotRef.h"
#include "core/repair/codec/RepairSourceChunkSet.h"
#include "core/repair/operations/RepairSourceCleanCheckResult.h"

namespace kovra {

// What `repair prepare` did: the set it created, or the existing complete set with the same
// source fingerprint that it reused unchanged. An immutable value.
struct RepairPrepareResult {
  std::int64_t RepairSetId = 0;
  bool ReusedExistingRepairSet = false;
  RepairSnapshotRef Snapshot;
  RepairSourceChunkSet Source;  // with compressed lengths
  RepairSourceCleanCheckResult CleanCheck;
  RdpRepairPlan Plan;
  std::int64_t RepairShardBytes = 0;         // of the whole set
  std::int64_t RepairShardCount = 0;         // of the whole set
  std::int64_t CreatedRepairShardCount = 0;  // shard files this run wrote; 0 for a reused set
  std::int64_t ReusedGroupCount = 0;
  std::int64_t NewGroupCount = 0;  // 0 for a reused set
  std::int64_t GroupCount = 0;

  bool operator==(const RepairPrepareResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
