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

namespace kovra {

// Writes a snapshot, or selected paths of it, back into the working folder W. It only adds and
// replaces entries at the snapshot's own paths: an entry standing where the snapshot puts
// something else is first moved into the run's stash R/tmp/restore-stash/<run id>. Every move into
// the stash and every entry the run makes where nothing stood is journaled before it happens, in
// R/tmp/restore-stash/<run id>.journal (RestoreRunJournal). Three passes: folders, then files
// (through the extract pipeline, each file written under a temporary name and renamed into
// place), then links. Every path is reached from W's descriptor without following links: a link
// or file standing where the snapshot has a folder, also as an ancestor of a selected path, is
// stashed and replaced by a real folder; a path under W/.kovra is refused as blocked for safety.
//
// On any failure, cancellation included, the journal is undone newest first (RestoreRollback):
// what the run made is removed (folders only when empty) and every stashed item is moved back, so
// W is as it was. A failed move-back ends the undo with that failure and keeps the stash and the
// journal for the next command that takes the lock (InterruptedRestoreRecovery), as does a
// process that is killed. On success the restored entries are flushed (one syncfs of W's file
// system), the journal records that the run finished, and the stash and journal are removed.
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
                             int maxDegreeOfParallelism,
                             IProgressSink<ExtractProgress>* progress, std::stop_token stop);

  // The stash-and-rollback restore of snapshot `seq`. `includes`, when given, filters the rows
  // of `selection` further (normalized include paths).
  void RestoreSafeFromDb(const std::string& workspaceRoot, ManifestDbReader& reader,
                         std::int64_t seq, const ManifestDbSelection& selection,
                         bool caseSensitive, int maxDegreeOfParallelism,
                         const std::optional<std::vector<std::string>>& includes,
                         IProgressSink<ExtractProgress>* progress, std::stop_token stop);

 private:
  const IChunkStore* chunkStore_;
};

}  // namespace kovra
