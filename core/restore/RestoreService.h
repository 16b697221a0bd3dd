#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/IChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/cas/manifestdb/ManifestSnapshotRef.h"
#include "core/common/IProgressSink.h"
#include "core/extract/ExtractProgress.h"
#include "core/restore/RestoreUndoProgress.h"

namespace kovra {

// Writes a snapshot, or selected paths of it, back into the working folder W. It only adds and
// replaces entries at the snapshot's own paths: an entry standing where the snapshot puts
// something else is first moved into the run's stash R/tmp/restore-stash/<run id>. Every move into
// the stash is journaled before it happens with the identity of what moves, every file or link
// about to be written where nothing stood before it is written, and every entry the run made with
// its identity as soon as it is made, in R/tmp/restore-stash/<run id>.journal (RestoreRunJournal).
// Three passes: folders, then files (through the extract pipeline, each file written under a
// temporary name and renamed into place, and journaled from the progress report of its writer),
// then links. One walk of the snapshot lists the folders and links while a second checks the
// counts its row records, and nothing is touched before both ended. A file the working folder
// already holds (a regular file of the row's size and content hash, RestoreInPlaceCheck, hashed
// on the workers from the start of the run, ahead of the file pass) is left in place: neither
// stashed nor written nor journaled, so it keeps its inode, mode and times and the undo has
// nothing to do for it; it counts as written in the progress. A link the folder already holds
// (a link with the row's target) is left in place the same way. The file pass reaches each file
// from its folder found once (folders kept open while it lasts). Every path is reached from W's
// descriptor without following links: a link or file standing where the snapshot has a folder,
// also as an ancestor of a selected path, is stashed and replaced by a real folder; a path under
// W/.kovra is refused as blocked for safety.
//
// On any failure, cancellation included, the journal is undone (RestoreRollback) on as many
// threads as the files were written with, reporting to `undoProgress`: what the run made and is
// still as it made it is removed (folders only when empty) and every stashed item is moved back,
// so W is as it was. What the undo cannot put back (an entry changed meanwhile) is set aside in
// W/.kovra/recovered/<run id>, and then, as when a step of the undo fails, the failure is replaced
// by an IoError that tells so; a failed step keeps the stash and the journal for the next command
// that takes the lock (InterruptedRestoreRecovery), as does a process that is killed. On success
// the restored entries are flushed (one syncfs of W's file system; none when the run stashed and
// made nothing), the journal records that the run finished, and the stash and journal are
// removed.
//
// The chunk store must outlive the service; the calling thread runs the passes. Failures:
// ArgumentError, InvalidOperationError ("Not a Kovra workspace", unknown or incomplete
// snapshots, an include path that names nothing of the snapshot ("... not found in snapshot
// ...", before anything is touched), "Cannot restore ... because a real directory exists ...",
// "blocked for safety"),
// FileNotFoundError "manifest.db not found: '<path>'.", the pipeline's failures, the journal's
// IoError, OperationCanceledError.
class RestoreService {
 public:
  // ArgumentNullError ("chunkStore") when missing.
  explicit RestoreService(const IChunkStore* chunkStore);

  void RestoreFromManifestDb(const std::string& workspaceRoot, const std::string& manifestDbPath,
                             const ManifestSnapshotRef& snapshot,
                             const std::optional<std::vector<std::string>>& includePaths,
                             int maxDegreeOfParallelism, IProgressSink<ExtractProgress>* progress,
                             IProgressSink<RestoreUndoProgress>* undoProgress,
                             std::stop_token stop);

  // The stash-and-rollback restore of snapshot `seq`. `includes`, when given, filters the rows
  // of `selection` further (normalized include paths).
  void RestoreSafeFromDb(const std::string& workspaceRoot, ManifestDbReader& reader,
                         std::int64_t seq, const ManifestDbSelection& selection, bool caseSensitive,
                         int maxDegreeOfParallelism,
                         const std::optional<std::vector<std::string>>& includes,
                         IProgressSink<ExtractProgress>* progress,
                         IProgressSink<RestoreUndoProgress>* undoProgress, std::stop_token stop);

 private:
  const IChunkStore* chunkStore_;
};

}  // namespace kovra
