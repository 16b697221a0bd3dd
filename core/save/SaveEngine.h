#pragma once

#include <stop_token>

#include "core/save/SaveRequest.h"

namespace kovra {

class ISaveObserver;

// The one entry of every save: `kovra save`, autosave and anything else that creates a snapshot
// of the working folder call Run. It recovers what a killed save left, makes the snapshot id,
// opens the save's transaction (snapshot folder and note, chunk store, manifest.db writer, staged
// cache), wires the save's stages once, runs them over the whole workspace or, for a scoped save,
// over each scope and lays the results over the base snapshot, then commits the transaction and
// sends the skip summary to the observer. A request that skips unchanged saves compares the new
// root tree with the space's newest complete snapshot's just before the commit and, when they are
// equal, discards the transaction instead (SaveResult::UnchangedSince): the unchanged save costs
// what a no-change save costs, plus one read of manifest.db.
//
// Run blocks on the caller's thread; the stages start and join their own workers. The caller holds
// the repository lock and has checked that the workspace and the space exist. Nothing is written
// to standard output or error. When Run throws, nothing of the save remains (no snapshot folder,
// no row, no chunk file it created, no cache entry) unless the failure came after the commit (the
// observer's skip lines), in which case the snapshot is complete.
//
// Failures: ArgumentError for a bad request; OperationCanceledError; InvalidOperationError
// "Saving is blocked for safety: a restore that was interrupted ..." while R/tmp/restore-stash
// holds anything (InterruptedRestoreRecovery could not undo a killed restore); InvalidOperationError for
// the checks of a scoped save ("Scoped path ... blocked for safety", "... not found", a scope of
// the wrong kind, an empty workspace); IoError, AccessDeniedError and their kin from the walk and
// the files (a file that vanished while the save ran is skipped, not a failure); AggregateError
// with the failures of single files; the store's and the writer's failures.
class SaveEngine {
 public:
  static SaveResult Run(const SaveRequest& request, ISaveObserver* observer,
                        std::stop_token stop);
};

}  // namespace kovra
