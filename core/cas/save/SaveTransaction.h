#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/cas/manifestdb/TreeStats.h"
#include "core/cas/snapshot/NewSnapshotFolder.h"

namespace kovra {

class CreatedChunkIdLog;
class IFileMetaCache;
class IIncrementalHasher;
class ManifestDb;
class ManifestDbSnapshotWriter;
class StagedFileMetaCache;
class ZstdCasChunkStore;

// Everything one save creates before its snapshot is committed, and the one place that either
// commits it or undoes it. It owns, in this order:
//   1. the snapshot folder with its note.md,
//   2. the created-chunk log: the ids of the chunk files this save created,
//   3. the chunk store, with the chunks staged and not yet published,
//   4. manifest.db and the snapshot writer with the pending snapshot row,
//   5. the staged file-metadata cache: entries of this save, not yet in filemeta.db.
//
// Commit publishes the staged chunks, syncs the folders that received new names, completes the
// writer (from then on the snapshot is complete, whatever happens next), then commits the cache
// while it closes manifest.db (Writer is gone after Commit); a cache that cannot be committed only
// costs later saves re-reading files, so it is a warning.
// Destroying a transaction that was not committed, or whose Commit failed before the writer
// completed, undoes everything in reverse order: drops the staged cache entries, abandons the
// writer (its rows and tree files go) and closes manifest.db, deletes the staged chunks and every
// chunk file the log names that no remaining row names, and deletes the snapshot folder. A commit
// that failed never leaves a row that names a missing chunk, and an undo never deletes a chunk a
// complete snapshot names: only chunks this save created are deleted, only once no row of this
// save exists, and never one that a row still names (a full save re-creates missing chunk files
// of older snapshots, and they count as created).
//
// Threads: construction, Commit and destruction belong to the owner. The pipeline's threads use
// Store, Cache, Writer and RecordCreatedChunk at once; they must have ended before Commit or
// destruction. Nothing here writes to standard output or error.
class SaveTransaction {
 public:
  // Creates the new snapshot's folder in `space` with its id and note.md (the message, or an
  // empty note; NewSnapshotFolder), opens the staged cache (`full`: it never answers a lookup),
  // the chunk store at `zstdLevel` and manifest.db with a writer for the new snapshot. Throws what
  // the failing step throws (IoError for the folder, the note's, cache's and database's errors,
  // OperationCanceledError), after undoing what was done.
  SaveTransaction(const std::string& workspaceRoot, const std::string& space,
                  const std::optional<std::string>& message, bool full, int zstdLevel,
                  std::stop_token stop);
  // Undoes everything unless committed; never throws.
  ~SaveTransaction();
  SaveTransaction(const SaveTransaction&) = delete;
  SaveTransaction& operator=(const SaveTransaction&) = delete;

  ZstdCasChunkStore& Store() noexcept { return *store_; }
  IFileMetaCache& Cache() noexcept;
  ManifestDbSnapshotWriter& Writer() noexcept { return *writer_; }
  // Thread-safe; never throws. An id that cannot be kept waits for garbage collection.
  void RecordCreatedChunk(std::string_view chunkId) noexcept;
  const std::string& ManifestPath() const noexcept { return manifestPath_; }
  const std::string& SnapshotId() const noexcept { return folder_->SnapshotId(); }
  const std::string& SnapshotFolder() const noexcept { return folder_->Path(); }

  // Makes the snapshot complete with `rootTreeHash` and `stats`, then commits the cache. Returns
  // the warning to show when the cache could not be committed (also when `stop` canceled it) or
  // was found damaged and moved aside (one line each).
  // Throws the store's publish and sync failures and the writer's InvalidOperationError; the
  // transaction is then still uncommitted and its destruction undoes it. Only one call.
  std::optional<std::string> Commit(const std::string& rootTreeHash, const TreeStats& stats,
                                    std::stop_token stop);
  bool Committed() const noexcept { return committed_; }

  // Undoes everything now, as destroying an uncommitted transaction does, for a save whose
  // snapshot is not to be kept; afterwards the transaction may only be destroyed. First it
  // publishes the staged chunks, so a chunk file this save re-created for rows that stay is kept
  // on disk, and moves a file-metadata cache its lookups found damaged aside; returns the warning
  // of that move. The undo is the failure path's, so a kill at any point of it leaves what a
  // killed save leaves. InvalidOperationError once committed; the store's publish failures.
  std::optional<std::string> Discard();

 private:
  // Safe to call more than once: what is gone is not touched again.
  void Undo() noexcept;
  void Close() noexcept;
  // Deletes the chunk files of the created-chunk log that no row of manifest.db names.
  void DeleteCreatedChunksNoRowNames();

  std::string manifestPath_;
  std::unique_ptr<NewSnapshotFolder> folder_;
  std::unique_ptr<CreatedChunkIdLog> createdChunks_;
  std::unique_ptr<ZstdCasChunkStore> store_;
  // The writer's tripwire digest; it must outlive the writer.
  std::unique_ptr<IIncrementalHasher> tripwireHasher_;
  std::unique_ptr<ManifestDb> manifestDb_;
  std::unique_ptr<ManifestDbSnapshotWriter> writer_;
  std::unique_ptr<StagedFileMetaCache> cache_;
  bool committed_ = false;
};

}  // namespace kovra
