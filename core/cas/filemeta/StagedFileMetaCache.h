#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/cas/filemeta/IBatchFileMetaCache.h"
#include "core/cas/filemeta/IFileMetaCache.h"
#include "core/cas/filemeta/StagedEntrySpill.h"
#include "core/common/CancellableMutex.h"

namespace kovra {

// Keeps what a save learns about its files in memory until the new snapshot is complete, so a
// save that fails writes nothing to the cache. Lookups see the staged entries first and then the
// inner cache; Upsert only stages; Commit writes everything staged at once (one transaction when
// the inner cache is a SqliteFileMetaCache). With `ignoreInner` (a full save) lookups answer from
// the stage alone, so every file is read again, and Commit still stores the fresh entries.
//
// Memory stays bounded however many files a save hashes: beyond kMemoryBudgetBytes the staged
// entries move to a StagedEntrySpill (a temporary database that vanishes with the process), and
// Commit streams them from there into the same single transaction. The Upsert that finds the
// stage over budget writes the spill without holding the stage, so the other workers wait for
// it only when they look up a path the spill may hold.
//
// Owns the inner cache. Get, GetMany and Upsert may be called from the save's workers in
// parallel; Commit runs after they have finished (commits are serialised among themselves).
// Failures: use after Dispose: ObjectDisposedError; a failed Commit throws what the inner cache
// threw (SqliteError, OperationCanceledError, ...) and leaves the stage as it was.
class StagedFileMetaCache final : public IFileMetaCache, public IBatchFileMetaCache {
 public:
  // Roughly what the staged entries in memory may take before they move to the spill.
  static constexpr std::size_t kMemoryBudgetBytes = 16u << 20;

  // A null `inner` fails with ArgumentNullError.
  StagedFileMetaCache(std::unique_ptr<IFileMetaCache> inner, bool ignoreInner,
                      std::size_t memoryBudgetBytes = kMemoryBudgetBytes);
  // Disposes. No operation may still be running on another thread.
  ~StagedFileMetaCache() override;
  StagedFileMetaCache(const StagedFileMetaCache&) = delete;
  StagedFileMetaCache& operator=(const StagedFileMetaCache&) = delete;

  // The staged entry, else (without `ignoreInner`) the inner cache's entry, else no result.
  std::optional<FileMetaCacheEntry> Get(std::string_view logicalPath, std::stop_token stop) override;
  // Stages `entry`, replacing one staged earlier for its path. Writes nothing.
  void Upsert(const FileMetaCacheEntry& entry, std::stop_token stop) override;
  // Staged entries, plus (without `ignoreInner`) the inner cache's entries of the other paths,
  // fetched with one batched lookup when the inner cache offers it.
  FileMetaCacheEntries GetMany(std::span<const std::string> logicalPaths,
                               std::stop_token stop) override;
  // Writes every staged entry to the inner cache in byte order of their paths, then unstages
  // them: new rows of the cache then lie in the order in which the walk's batches look them up,
  // so a batch reads a few neighbouring pages instead of pages all over the file. An empty stage
  // opens nothing. On failure the stage is unchanged, so a later Commit writes the same entries.
  // An entry staged while a commit runs stays staged for the next one. `beforeCommit` (when
  // given) runs once everything is written and before it becomes visible to readers; what it
  // throws fails the commit as above. So the slow part of a commit can run while the caller
  // still decides whether the entries may be kept.
  // A damaged file met by a lookup, or by the write itself, is moved aside first and the entries
  // go to an empty cache in its place (written again from the start, so `beforeCommit` may run a
  // second time); see SetAsideIfDamaged.
  void Commit(std::stop_token stop, const std::function<void()>& beforeCommit = {});

  // When the lookups met a damaged file in the inner SqliteFileMetaCache, moves it aside so the
  // next save starts an empty cache (SqliteFileMetaCache::SetAsideIfDamaged). For an owner that
  // will not commit; no other operation may run meanwhile.
  void SetAsideIfDamaged();
  // The warning of the last such move (here or in Commit), once.
  std::optional<std::string> TakeSetAsideWarning();

  // Drops uncommitted entries and disposes the inner cache. Idempotent.
  void Dispose();

 private:
  void ThrowIfDisposed() const;
  std::optional<FileMetaCacheEntry> FindStagedLocked(const std::string& logicalPath);
  void StageLocked(const FileMetaCacheEntry& entry);
  // Writes `spilling_` to the spill without holding the stage's lock, then empties it.
  void SpillOutsideLock();

  std::unique_ptr<IFileMetaCache> inner_;
  const bool ignoreInner_;
  const std::size_t memoryBudgetBytes_;
  mutable std::mutex stageMutex_;
  std::unordered_map<std::string, FileMetaCacheEntry> stage_;
  std::size_t stageBytes_ = 0;
  // Entries on their way to the spill: taken from the stage by the Upsert that found it over
  // budget, which writes them while the others go on. Not empty while that spill runs.
  std::unordered_map<std::string, FileMetaCacheEntry> spilling_;
  std::unique_ptr<StagedEntrySpill> spill_;
  // Guards the spill's connection; taken after stageMutex_ or alone, never the other way round.
  std::mutex spillMutex_;
  CancellableMutex commitLock_;
  std::optional<std::string> setAsideWarning_;  // guarded by stageMutex_
  std::atomic<bool> disposed_{false};
};

}  // namespace kovra
