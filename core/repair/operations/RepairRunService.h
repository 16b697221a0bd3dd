#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/repair/codec/RepairSnapshotRef.h"
#include "core/repair/codec/RepairSourceChunk.h"
#include "core/repair/database/RepairSetRow.h"
#include "core/repair/operations/RepairProgress.h"
#include "core/repair/operations/RepairRunChunkResult.h"
#include "core/repair/operations/RepairRunRequest.h"
#include "core/repair/operations/RepairRunResult.h"

namespace kovra {

class RepairMutationRollbackScope;

// Rebuilds the damaged chunk files of one snapshot from its newest complete repair set.
//
// Every chunk file of the snapshot is inspected; each missing or corrupted one is looked up in
// the set and rebuilt from its parity group (RepairReconstructionService). A dry run only tells,
// chunk by chunk, whether that works, and writes nothing (repair.db is opened read-only). A run
// writes each rebuilt file to R/tmp/repair-run/<run id>/reconstructed-compressed and, only when
// every damaged chunk was rebuilt, replaces them all in the chunk store, moving each damaged file
// to the run's quarantine folder, then logs one RepairRunLog row per chunk in one transaction.
// A failure while replacing puts every replaced file back, newest first: an access or I/O
// failure then becomes InvalidOperationError "SafetyBlocked: <message>" (the failure nested),
// others propagate unchanged, and a failed undo is AggregateError "Repair mutation failed and
// rollback also failed." with both failures. A failure or cancellation before replacing deletes
// the run folder; once replacing has started the folder stays and cancellation is no longer
// observed.
//
// Stateless; one flow, chunks handled one after another. Progress goes to the optional sink and
// ends with a final Completed update.
class RepairRunService {
 public:
  // A rebuilt file waiting in the run folder for the replacement phase. An immutable value.
  struct PendingRepairChunk {
    RepairSourceChunk SourceChunk;
    std::string OldState;
    std::string ReconstructedPath;

    bool operator==(const PendingRepairChunk&) const = default;
  };

  // ArgumentError ("request") for a blank workspace root, space or selector; FileNotFoundError
  // "ManifestDB not found. ..." without manifest.db; resolution errors; UnsupportedSchemaError;
  // InvalidDataError "RepairSet <id> algorithm is not supported by this repair run
  // implementation."; OperationCanceledError; the failures described above. Without repair.db
  // or a complete set of the snapshot the result has no set and nothing is inspected.
  static RepairRunResult Run(const RepairRunRequest& request,
                             IProgressSink<RepairProgress>* progress, std::stop_token stop = {});
  // "<yyyyMMddHHmmss><7 fraction digits>-<8 lower-case hexadecimal digits>" for the UTC time
  // `utcTicks` and a new random suffix.
  static std::string NewRunId(std::int64_t utcTicks);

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
