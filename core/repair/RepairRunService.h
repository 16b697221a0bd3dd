#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/repair/RepairRunChunkResult.h"
#include "core/repair/RepairRunResult.h"
#include "core/repair/RepairSetRow.h"
#include "core/repair/RepairSnapshotRef.h"

namespace kovra {

class RepairMutationRollbackScope;

// The pieces of a repair run that frame its flow: the result assembled from the per-chunk
// outcomes, the clean-up of the run's temporary folder, and the undo of a failed mutation.
// Stateless; safe from any thread.
class RepairRunService {
 public:
  // The result with its chunk counts taken from `results`: recoverable, unrecoverable and
  // repaired entries.
  static RepairRunResult CreateResult(std::optional<RepairSetRow> repairSet,
                                      RepairSnapshotRef snapshot, bool dryRun,
                                      std::int64_t damagedCount,
                                      std::vector<RepairRunChunkResult> results, std::string runId,
                                      std::string runTempRoot);
  // Deletes the folder and everything in it without following links; nothing for a blank path;
  // failures are ignored.
  static void TryDeleteDirectory(std::string_view path) noexcept;
  // Undoes the moves registered in `scope` after `failure` stopped a mutation. Returns normally
  // when the undo succeeded (the caller then rethrows `failure`); when the undo fails too,
  // AggregateError "Repair mutation failed and rollback also failed." holding both.
  static void AbortOrThrowCombined(RepairMutationRollbackScope& scope, std::exception_ptr failure);
};

}  // namespace kovra
