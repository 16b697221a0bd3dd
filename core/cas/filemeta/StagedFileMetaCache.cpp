#include "core/cas/filemeta/StagedFileMetaCache.h"

#include <malloc.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteError.h"

namespace kovra {

StagedFileMetaCache::StagedFileMetaCache(std::unique_ptr<IFileMetaCache> inner, bool ignoreInner,
                                         std::size_t memoryBudgetBytes)
    : inner_(std::move(inner)), ignoreInner_(ignoreInner), memoryBudgetBytes_(memoryBudgetBytes) {
  if (!inner_) {
    throw ArgumentNullError("The staged file-metadata cache needs an inner cache.", "inner");
  }
}

StagedFileMetaCache::~StagedFileMetaCache() { Dispose(); }

void StagedFileMetaCache::Dispose() {
  if (disposed_.exchange(true)) return;
  {
    std::lock_guard guard(stageMutex_);
    stage_.clear();
    spill_.reset();
  }
  if (auto* sqlite = dynamic_cast<SqliteFileMetaCache*>(inner_.get())) sqlite->Dispose();
}

void StagedFileMetaCache::ThrowIfDisposed() const {
  if (disposed_.load()) {
    throw ObjectDisposedError(
        "The staged file-metadata cache (StagedFileMetaCache) has been disposed.");
  }
}

namespace {

// Entries handed to the inner cache at a time while a commit streams the stage.
constexpr std::size_t kCommitBatch = 4096;

// What one staged entry holds in memory, near enough for a budget.
std::size_t EntryWeight(const FileMetaCacheEntry& entry) {
  return 160 + 2 * entry.logicalPath.size() + entry.chunks.size() * (sizeof(ChunkRef) + 80);
}

}  // namespace

std::optional<FileMetaCacheEntry> StagedFileMetaCache::FindStagedLocked(
    const std::string& logicalPath) {
  if (const auto staged = stage_.find(logicalPath); staged != stage_.end()) return staged->second;
  if (const auto moving = spilling_.find(logicalPath); moving != spilling_.end()) {
    return moving->second;
  }
  if (!spill_ || !spill_->MayContain(logicalPath)) return std::nullopt;
  std::lock_guard spillGuard(spillMutex_);
  return spill_->Find(logicalPath);
}

void StagedFileMetaCache::StageLocked(const FileMetaCacheEntry& entry) {
  const auto [it, inserted] = stage_.try_emplace(entry.logicalPath, entry);
  if (!inserted) {
    stageBytes_ -= std::min(stageBytes_, EntryWeight(it->second));
    it->second = entry;
  }
  stageBytes_ += EntryWeight(entry);
}

void StagedFileMetaCache::SpillOutsideLock() {
  // Lookups find the entries in `spilling_` until the spill holds them; reading the map here
  // beside them is safe, as nothing changes it until this spill ends.
  {
    std::vector<FileMetaCacheEntry> entries;
    entries.reserve(spilling_.size());
    for (const auto& [path, entry] : spilling_) entries.push_back(entry);
    try {
      std::lock_guard spillGuard(spillMutex_);
      spill_->Put(entries);
    } catch (...) {
      // The entries go back to the stage, behind any newer ones staged meanwhile; the next
      // Upsert tries again.
      std::lock_guard guard(stageMutex_);
      for (auto& [path, entry] : spilling_) {
        const std::size_t weight = EntryWeight(entry);
        if (stage_.try_emplace(path, std::move(entry)).second) stageBytes_ += weight;
      }
      spilling_.clear();
      throw;
    }
  }
  std::unordered_map<std::string, FileMetaCacheEntry> spilled;
  {
    std::lock_guard guard(stageMutex_);
    spilled.swap(spilling_);
  }
  spilled.clear();
  // Every worker staged some of these entries, each from an allocator arena of its own; the
  // allocator keeps their freed pages, and a long save would hold the memory of every stage it
  // spilled. Giving them back keeps the save's memory at one stage whatever the file count.
  ::malloc_trim(0);
}

std::optional<FileMetaCacheEntry> StagedFileMetaCache::Get(std::string_view logicalPath,
                                                           std::stop_token stop) {
  ThrowIfDisposed();
  {
    std::lock_guard guard(stageMutex_);
    if (auto staged = FindStagedLocked(std::string(logicalPath))) return staged;
  }
  if (ignoreInner_) return std::nullopt;
  return inner_->Get(logicalPath, stop);
}

void StagedFileMetaCache::Upsert(const FileMetaCacheEntry& entry, std::stop_token) {
  ThrowIfDisposed();
  {
    std::lock_guard guard(stageMutex_);
    StageLocked(entry);
    // Writing the spill takes a while; the other workers go on staging and looking up meanwhile,
    // and the stage may grow past the budget until this spill is done.
    if (stageBytes_ <= memoryBudgetBytes_ || !spilling_.empty()) return;
    if (!spill_) spill_ = std::make_unique<StagedEntrySpill>();
    spilling_.swap(stage_);
    stageBytes_ = 0;
  }
  SpillOutsideLock();
}

FileMetaCacheEntries StagedFileMetaCache::GetMany(std::span<const std::string> logicalPaths,
                                                  std::stop_token stop) {
  ThrowIfDisposed();
  FileMetaCacheEntries result;
  if (logicalPaths.empty()) return result;
  result.reserve(logicalPaths.size());
  std::vector<std::string> missing;
  {
    std::lock_guard guard(stageMutex_);
    for (const std::string& path : logicalPaths) {
      ThrowIfCancellationRequested(stop);
      if (auto staged = FindStagedLocked(path)) {
        result.insert_or_assign(path, std::move(*staged));
      } else if (!ignoreInner_) {
        missing.push_back(path);
      }
    }
  }
  if (missing.empty()) return result;

  if (auto* batch = dynamic_cast<IBatchFileMetaCache*>(inner_.get())) {
    for (auto& [path, entry] : batch->GetMany(missing, stop)) {
      result.insert_or_assign(path, std::move(entry));
    }
    return result;
  }
  for (const std::string& path : missing) {
    ThrowIfCancellationRequested(stop);
    if (auto entry = inner_->Get(path, stop)) {
      std::string key = entry->logicalPath;
      result.insert_or_assign(std::move(key), std::move(*entry));
    }
  }
  return result;
}

void StagedFileMetaCache::SetAsideIfDamaged() {
  auto* sqlite = dynamic_cast<SqliteFileMetaCache*>(inner_.get());
  if (sqlite == nullptr) return;
  auto warning = sqlite->SetAsideIfDamaged();
  if (!warning) return;
  std::lock_guard guard(stageMutex_);
  setAsideWarning_ = std::move(warning);
}

std::optional<std::string> StagedFileMetaCache::TakeSetAsideWarning() {
  std::lock_guard guard(stageMutex_);
  return std::exchange(setAsideWarning_, std::nullopt);
}

void StagedFileMetaCache::Commit(std::stop_token stop, const std::function<void()>& beforeCommit) {
  ThrowIfDisposed();
  CancellableMutex::Scope lock(commitLock_, stop);
  ThrowIfDisposed();
  // Damage the lookups met: the entries go to an empty cache in the damaged file's place.
  SetAsideIfDamaged();
  std::vector<FileMetaCacheEntry> entries;
  std::unique_ptr<StagedEntrySpill> spill;
  {
    std::lock_guard guard(stageMutex_);
    if (stage_.empty() && !spill_) return;
    entries.reserve(stage_.size());
    for (const auto& [path, entry] : stage_) entries.push_back(entry);
    spill.swap(spill_);
  }

  std::sort(entries.begin(), entries.end(),
            [](const FileMetaCacheEntry& a, const FileMetaCacheEntry& b) {
              return a.logicalPath < b.logicalPath;
            });

  auto* sqlite = dynamic_cast<SqliteFileMetaCache*>(inner_.get());
  // Writes everything staged; the spill is read from its start at every call.
  const auto writeStaged = [&] {
    // The spill and the entries in memory are merged by path. An entry in memory is newer than a
    // spilled one of the same path, which is then left out.
    std::optional<StagedEntrySpill::Cursor> spilled;
    if (spill) spilled.emplace(spill->Read());
    std::vector<FileMetaCacheEntry> readAhead;
    std::size_t nextSpilled = 0;
    std::size_t nextInMemory = 0;
    const auto nextBatch = [&](std::vector<FileMetaCacheEntry>& batch) {
      while (batch.size() < kCommitBatch) {
        if (nextSpilled == readAhead.size() && spilled) {
          readAhead.clear();
          nextSpilled = 0;
          if (!spilled->Next(readAhead, kCommitBatch)) spilled.reset();
        }
        const bool haveSpilled = nextSpilled < readAhead.size();
        const bool haveInMemory = nextInMemory < entries.size();
        if (!haveSpilled && !haveInMemory) break;
        const int order =
            !haveSpilled    ? 1
            : !haveInMemory ? -1
                            : readAhead[nextSpilled].logicalPath.compare(
                                  entries[nextInMemory].logicalPath);
        if (order < 0) {
          batch.push_back(std::move(readAhead[nextSpilled++]));
        } else {
          if (order == 0) ++nextSpilled;
          batch.push_back(entries[nextInMemory++]);
        }
      }
      return !batch.empty();
    };
    if (sqlite != nullptr) {
      sqlite->UpsertBatches(nextBatch, stop, beforeCommit);
    } else {
      // Another cache writes each entry as it goes, so the caller decides before the first.
      if (beforeCommit) beforeCommit();
      std::vector<FileMetaCacheEntry> batch;
      while (nextBatch(batch)) {
        for (const FileMetaCacheEntry& entry : batch) {
          ThrowIfCancellationRequested(stop);
          inner_->Upsert(entry, stop);
        }
        batch.clear();
      }
    }
  };

  try {
    try {
      writeStaged();
    } catch (const SqliteError&) {
      // Damage met while writing rolled the whole write back: it starts again, in an empty cache.
      if (sqlite == nullptr || !sqlite->FoundDamage()) throw;
      SetAsideIfDamaged();
      if (sqlite->FoundDamage()) throw;
      writeStaged();
    }
  } catch (...) {
    // Nothing is lost: the spill goes back, and entries spilled meanwhile are newer than its own.
    std::lock_guard guard(stageMutex_);
    if (spill && spill_) {
      auto newer = spill_->Read();
      std::vector<FileMetaCacheEntry> batch;
      while (newer.Next(batch, 4096)) {
        spill->Put(batch);
        batch.clear();
      }
    }
    if (spill) spill_ = std::move(spill);
    throw;
  }

  // Unstage only what was written: an entry replaced while the write ran is newer and waits for
  // the next commit.
  std::lock_guard guard(stageMutex_);
  for (const FileMetaCacheEntry& written : entries) {
    const auto staged = stage_.find(written.logicalPath);
    if (staged != stage_.end() && staged->second == written) {
      stageBytes_ -= std::min(stageBytes_, EntryWeight(staged->second));
      stage_.erase(staged);
    }
  }
}

}  // namespace kovra
