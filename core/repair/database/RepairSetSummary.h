#pragma once

#include <cstdint>
#include <string>

#include "core/repair/database/RepairSetRow.h"

namespace kovra {

// A repair set as the status, prune and clear listings show it: the set row, then four figures
// no column feeds (sets hold no tapes and skip no chunks; raw and stored bytes are the shard
// bytes). An immutable value.
struct RepairSetSummary : RepairSetRow {
  std::int64_t TapeCount = 0;
  std::int64_t SkippedChunkCount = 0;
  std::int64_t RawRepairBytes = 0;
  std::int64_t StoredRepairBytes = 0;

  static RepairSetSummary FromRow(const RepairSetRow& row);

  bool operator==(const RepairSetSummary&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
