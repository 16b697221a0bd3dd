#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/repair/codec/RdpRepairPlanGroup.h"
#include "core/repair/codec/RepairPreparedShard.h"

namespace kovra {

// One group of a batch that prepare writes to repair.db in one transaction: a new group with its
// stored shards, or (with ExistingGroupId) a group stored before that the set only links. Group
// points into the plan, which outlives the batch.
struct RepairGroupBatchEntry {
  const RdpRepairPlanGroup* Group = nullptr;
  std::optional<std::int64_t> ExistingGroupId;
  std::vector<RepairPreparedShard> Shards;
};

}  // namespace kovra
