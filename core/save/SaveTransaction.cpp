#include "core/save/SaveTransaction.h"

#include <atomic>
#include <exception>
#include <future>
#include <thread>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/cas/filemeta/StagedFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbChunkReferences.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/FaultPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"
#include "core/save/CreatedChunkIdLog.h"
#include "core/save/SaveParameters.h"
#include "core/save/SpillBudget.h"

namespace kovra {
namespace {

constexpr const char* kCacheWarningTail =
    ". The committed snapshot remains valid; future incremental reuse may be reduced until the "
    "cache is refreshed.";

}  // namespace

SaveTransaction::SaveTransaction(const std::string& workspaceRoot, const std::string& space,
                                 const std::optional<std::string>& message, bool full,
                                 int zstdLevel, std::stop_token stop)
    : manifestPath_(KovraPaths::GetManifestDbPath(workspaceRoot)) {
  try {
    folder_ = std::make_unique<NewSnapshotFolder>(workspaceRoot, space, message, stop);
    createdChunks_ = std::make_unique<CreatedChunkIdLog>(
        KovraPaths::GetTempRoot(workspaceRoot), SpillBudget::GetAvailableMemoryBytesBestEffort(),
        "savecompact_created_chunks");
    store_ = std::make_unique<ZstdCasChunkStore>(KovraPaths::GetCasStoreRoot(workspaceRoot),
                                                 zstdLevel, ZstdCasChunkStore::kSaveFlushGroupSize);
    tripwireHasher_ = Blake3HashCalculator().CreateIncrementalHasher();
    manifestDb_ = ManifestDb::Open(manifestPath_, folder_->Path());
    writer_ = manifestDb_->BeginSnapshotWriter(workspaceRoot, space, folder_->SnapshotId(),
                                               folder_->Path(),
                                               SaveParameters::kVersion, UtcTicks::Now(), false,
                                               tripwireHasher_.get());
    cache_ = std::make_unique<StagedFileMetaCache>(
        std::make_unique<SqliteFileMetaCache>(KovraPaths::GetFileMetaDbPath(workspaceRoot)), full);
  } catch (...) {
    Undo();
    throw;
  }
}

SaveTransaction::~SaveTransaction() {
  if (committed_) {
    Close();
  } else {
    Undo();
  }
}

IFileMetaCache& SaveTransaction::Cache() noexcept { return *cache_; }

void SaveTransaction::RecordCreatedChunk(std::string_view chunkId) noexcept {
  if (!chunkId.empty()) createdChunks_->Record(chunkId);
}

std::optional<std::string> SaveTransaction::Commit(const std::string& rootTreeHash,
                                                   const TreeStats& stats, std::stop_token stop) {
  if (committed_) throw InvalidOperationError("The save transaction is already committed.");
  // The cache's rows are written while the chunks are flushed and the manifest is committed, in
  // a transaction of their own that commits only once the snapshot is: entries of an undone save
  // would point at deleted chunks. Declared in this order, the promise is gone (which ends the
  // wait with broken_promise) before the writing thread is joined, whatever throws.
  std::exception_ptr cacheError;
  // Set once the writing thread waits for the snapshot or has ended.
  std::atomic<bool> cacheWaits{false};
  const auto markCacheWaits = [&cacheWaits] {
    cacheWaits.store(true);
    cacheWaits.notify_all();
  };
  std::jthread cacheWriter;
  std::promise<void> snapshotCommitted;
  std::shared_future<void> committedGate = snapshotCommitted.get_future().share();
  cacheWriter = std::jthread([this, &cacheError, &markCacheWaits, committedGate, stop] {
    try {
      cache_->Commit(stop, [&committedGate, &markCacheWaits] {
        markCacheWaits();
        committedGate.get();
      });
    } catch (...) {
      cacheError = std::current_exception();
    }
    markCacheWaits();
  });

  // The manifest must never name a chunk that is not on disk under its final name, nor one whose
  // directory entry could vanish in a crash. Its writer meanwhile writes its rows ahead, so the
  // commit after the chunks' flushes has little left to write.
  writer_->WriteAhead();
  store_->PublishPending();
  store_->SyncNewDirectories();
  writer_->SetSnapshotStats(stats.Files, stats.Dirs, stats.Symlinks, stats.Bytes);
  writer_->SetRootTreeHash(rootTreeHash);
  // Which thread gets here first is the scheduler's choice; a kill meant for the moment the cache
  // waits must still come before the snapshot is complete.
  if (FaultPoint::IsArmed(FaultPoint::kCacheWrittenBeforeSnapshotCommit)) {
    cacheWaits.wait(false);
    FaultPoint::Reach(FaultPoint::kCacheWrittenBeforeSnapshotCommit);
  }
  writer_->Complete();
  committed_ = true;
  folder_->Keep();
  snapshotCommitted.set_value();
  // Closing manifest.db copies its log into the file, a while after a large save: done while
  // the cache commits.
  writer_.reset();
  manifestDb_.reset();
  cacheWriter.join();

  std::optional<std::string> warning = cache_->TakeSetAsideWarning();
  if (!cacheError) return warning;
  std::string failure;
  try {
    std::rethrow_exception(cacheError);
  } catch (const OperationCanceledError&) {
    failure = std::string("Warning: Snapshot save completed, but file metadata cache update was "
                          "canceled") +
              kCacheWarningTail;
  } catch (const std::exception& error) {
    failure = std::string("Warning: Snapshot save completed, but file metadata cache update "
                          "failed: ") +
              error.what() + kCacheWarningTail;
  }
  return warning ? *warning + "\n" + failure : failure;
}

std::optional<std::string> SaveTransaction::Discard() {
  if (committed_) throw InvalidOperationError("A committed save transaction cannot be discarded.");
  // A full save re-creates a missing chunk file that older snapshots name, and that file counts
  // as created by it. Published like a commit's chunks, it outlives the undo, which deletes only
  // chunk files no row names.
  store_->PublishPending();
  store_->SyncNewDirectories();
  cache_->SetAsideIfDamaged();
  std::optional<std::string> warning = cache_->TakeSetAsideWarning();
  Undo();
  return warning;
}

void SaveTransaction::Close() noexcept {
  writer_.reset();
  manifestDb_.reset();
  store_.reset();
  if (cache_) {
    try {
      cache_->Dispose();
    } catch (...) {
      // The snapshot is complete; a cache that does not close cleanly changes nothing of it.
    }
  }
  cache_.reset();
  if (createdChunks_) createdChunks_->Dispose();
}

void SaveTransaction::Undo() noexcept {
  if (cache_) {
    try {
      cache_->Dispose();
    } catch (...) {
      // Dropping staged entries cannot fail the undo.
    }
    cache_.reset();
  }
  // A writer destroyed without being completed removes the pending row, every row first seen at
  // it and the tree files it stored; only then may manifest.db close.
  writer_.reset();
  manifestDb_.reset();
  // From here the snapshot has no row; its folder is found again by the next save's recovery.
  FaultPoint::Reach(FaultPoint::kSaveUndoneBeforeFiles);
  if (store_) store_->DiscardPending();
  if (createdChunks_) {
    try {
      // Without a store no chunk was created.
      if (store_) DeleteCreatedChunksNoRowNames();
    } catch (...) {
      // Whatever could not be deleted stays as unreferenced files for garbage collection.
    }
    createdChunks_->Dispose();
    createdChunks_.reset();
  }
  store_.reset();
  if (folder_) folder_->Remove();
}

void SaveTransaction::DeleteCreatedChunksNoRowNames() {
  // No row of this save is left and the log holds only chunks this save created (under the
  // repository lock); still, a chunk file a full save re-created because it was missing counts as
  // created, and the rows of older snapshots name it. Only a file no row names goes; when the
  // rows cannot be read, the files stay for garbage collection.
  std::optional<ManifestDbChunkReferences> references;
  std::vector<std::string> batch;
  const auto deleteBatch = [&] {
    if (batch.empty()) return;
    if (!references) references.emplace(manifestPath_);
    const auto referenced = references->FindReferenced(batch);
    for (const std::string& id : batch) {
      if (referenced.contains(id)) continue;
      store_->RemoveChunkFileQuietly(id);
    }
    batch.clear();
  };
  createdChunks_->EnumerateForCleanup([&](const std::string& id) {
    if (id.size() < 4) return;
    batch.push_back(id);
    if (batch.size() == InClause512::kParameterCount) deleteBatch();
  });
  deleteBatch();
}

}  // namespace kovra
