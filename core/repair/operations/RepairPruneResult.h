#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/repair/database/RepairSetSummary.h"

namespace kovra {

// What `repair prune` found and removed. An immutable value.
struct RepairPruneResult {
  bool DryRun = false;
  std::vector<RepairSetSummary> DeletedSnapshotSets;  // complete sets whose snapshot is gone
  std::vector<RepairSetSummary> IncompleteSets;       // sets whose status is not "complete"
  std::vector<std::int64_t> OrphanRepairGroupIds;     // groups no remaining set uses
  std::vector<std::string> OrphanRepairChunks;        // shard files no remaining group references
  std::int64_t OrphanRepairBytes = 0;
  std::int64_t DeletedRepairSetRows = 0;
  std::int64_t DeletedRepairGroupRows = 0;
  std::int64_t DeletedRepairShardFiles = 0;

  std::int64_t DeletedSnapshotSetCount() const noexcept {
    return static_cast<std::int64_t>(DeletedSnapshotSets.size());
  }
  std::int64_t IncompleteSetCount() const noexcept {
    return static_cast<std::int64_t>(IncompleteSets.size());
  }
  std::int64_t OrphanRepairGroupCount() const noexcept {
    return static_cast<std::int64_t>(OrphanRepairGroupIds.size());
  }
  std::int64_t OrphanRepairChunkCount() const noexcept {
    return static_cast<std::int64_t>(OrphanRepairChunks.size());
  }

  bool operator==(const RepairPruneResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
