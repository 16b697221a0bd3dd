#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/repair/codec/RepairSnapshotRef.h"
#include "core/repair/database/RepairSetRow.h"
#include "core/repair/operations/RepairRunChunkResult.h"

namespace kovra {

// What `repair run` did. The three chunk counts are counted from Results. An immutable value.
struct RepairRunResult {
  std::optional<RepairSetRow> RepairSet;  // absent when none was found
  RepairSnapshotRef Snapshot;
  bool DryRun = false;
  std::int64_t DamagedNormalChunks = 0;
  std::int64_t RecoverableChunks = 0;
  std::int64_t UnrecoverableChunks = 0;
  std::int64_t RepairedChunks = 0;
  std::vector<RepairRunChunkResult> Results;  // one per damaged chunk
  std::string RunId;
  std::string RunTempRoot;

  bool HasTarget() const noexcept { return RepairSet.has_value(); }
  bool Ok() const noexcept { return RepairSet.has_value() && UnrecoverableChunks == 0; }

  bool operator==(const RepairRunResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
