/*
 * Holds the start-independent parts of a repair run: it tallies chunk outcomes into a result,
 * removes the temporary folder and undoes a failed mutation. The two failure paths differ on
 * purpose: a failed clean-up is swallowed, while a failed undo is thrown together with the error
 * that caused it.
 */
#include "core/repair/RepairRunService.h"

#include "core/common/KovraErrors.h"
#include "core/common/SafeFs.h"
#include "core/repair/RepairMutationRollbackScope.h"

namespace kovra {

RepairRunResult RepairRunService::CreateResult(std::optional<RepairSetRow> repairSet,
                                               RepairSnapshotRef snapshot, bool dryRun,
                                               std::int64_t damagedCount,
                                               std::vector<RepairRunChunkResult> results,
                                               std::string runId, std::string runTempRoot) {
  RepairRunResult result;
  result.RepairSet = std::move(repairSet);
  result.Snapshot = std::move(snapshot);
  result.DryRun = dryRun;
  result.DamagedNormalChunks = damagedCount;
  // Repaired is counted apart from Recoverable, so a recoverable chunk that was not repaired
  // raises only the first count. The loop must run before `results` is moved away below.
  for (const RepairRunChunkResult& chunk : results) {
    if (chunk.Recoverable) {
      ++result.RecoverableChunks;
    } else {
      ++result.UnrecoverableChunks;
    }
    if (chunk.Repaired) ++result.RepairedChunks;
  }
  result.Results = std::move(results);
  result.RunId = std::move(runId);
  result.RunTempRoot = std::move(runTempRoot);
  return result;
}

void RepairRunService::TryDeleteDirectory(std::string_view path) noexcept {
  try {
    SafeFs::DeleteTreeNoFollowSymlink(path);
  } catch (...) {
    // Clean-up of a temporary folder never hides the run's outcome.
  }
}

void RepairRunService::AbortOrThrowCombined(RepairMutationRollbackScope& scope,
                                            std::exception_ptr failure) {
  try {
    scope.Abort();
  } catch (...) {
    // Here current_exception is the error from Abort; the first one is kept in `failure`.
    throw AggregateError("Repair mutation failed and rollback also failed.",
                         {failure, std::current_exception()});
  }
}

}  // namespace kovra
