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
// something else is first moved into the run's stash R/tmp/restore-stash/<run id>, and every move
// and every entry the run creates is journaled (RestoreMovedStore, R/tmp/restore-moved/<run id>).
// Three passes: folders, then files (through the extract pipeline, each file written under a
// temporary name and renamed into place), then links. Every path is reached from W's descriptor
// without following links: a link or file standing where the snapshot has a folder, also as an
// ancestor of a selected path, is stashed and replaced by a real folder; a path under W/.kovra is
// refused as blocked for safety.
//
// On any failure, cancellation included, the journal is undone newest first: what the run
// created is removed (folders only when empty) and every stashed item is moved back, so W is as
// it was. A failed move-back ends the rollback with that failure and keeps the stash. On success
// the restored entries are flushed (one syncfs of W's file system) before the stash goes; the
// stash and the journal folder are removed when the run ends.
//
// The chunk store must outlive the service; the calling thread runs the passes. Failures:
// ArgumentError, InvalidOperationError ("Not a Kovra workspace", unknown or incomplete
// snapshots, an include path that names nothing of the snapshot ("... not found in snapshot
// ...", before anything is touched), "Cannot restore ... because a real directory exists ...",
// "blocked for safety"),
// FileNotFoundError "manifest.db not found: '<path>'.", the pipeline's failures,
// OperationCanceledError.
class RestoreService {
 public:
  static constexpr int kJournalInitialCapacity = 1024;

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
