#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/repair/database/RepairSetRow.h"
#include "core/repair/operations/RepairVerifyDamagedChunk.h"

namespace kovra {

// What `repair verify` found: the faults of the repair data itself, one line each, and apart from
// them the damaged chunk files of the normal store, which the repair data exists to rebuild.
// An immutable value.
struct RepairVerifyResult {
  std::optional<RepairSetRow> RepairSet;  // absent when the snapshot has no repair set
  bool Ok = false;                         // no issue and no damaged chunk file
  std::vector<std::string> Issues;         // faults of the repair set, its rows and shards
  std::vector<RepairVerifyDamagedChunk> DamagedChunks;  // in the source's chunk order

  bool HasTarget() const noexcept { return RepairSet.has_value(); }

  bool operator==(const RepairVerifyResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
