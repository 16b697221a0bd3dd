#pragma once

#include <string>

#include "core/repair/codec/RdpRepairPlan.h"
#include "core/repair/codec/RepairSnapshotRef.h"
#include "core/repair/codec/RepairSourceChunkSet.h"
#include "core/repair/operations/RepairSourceCleanCheckResult.h"

namespace kovra {

// What `repair estimate` found. When the source is not clean, Source has no compressed lengths
// and Plan is the empty plan. An immutable value.
struct RepairEstimateResult {
  RepairSnapshotRef Snapshot;
  RepairSourceChunkSet Source;
  RepairSourceCleanCheckResult CleanCheck;
  RdpRepairPlan Plan;

  bool operator==(const RepairEstimateResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
