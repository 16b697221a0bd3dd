#include "core/cas/filemeta/StagedFileMetaCache.h"

#include <vector>

#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"

namespace kovra {

StagedFileMetaCache::StagedFileMetaCache(std::unique_ptr<IFileMetaCache> inner, bool ignoreInner)
    : inner_(std::move(inner)), ignoreInner_(ignoreInner) {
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
  }
  if (auto* sqlite = dynamic_cast<SqliteFileMetaCache*>(inner_.get())) sqlite->Dispose();
}

void StagedFileMetaCache::ThrowIfDisposed() const {
  if (disposed_.load()) {
    throw ObjectDisposedError(
        "The staged file-metadata cache (StagedFileMetaCache) has been disposed.");
  }
}

std::optional<FileMetaCacheEntry> StagedFileMetaCache::Get(std::string_view logicalPath,
                                                           std::stop_token stop) {
  ThrowIfDisposed();
  {
    std::lock_guard guard(stageMutex_);
    if (const auto staged = stage_.find(std::string(logicalPath)); staged != stage_.end()) {
      return staged->second;
    }
  }
  if (ignoreInner_) return std::nullopt;
  return inner_->Get(logicalPath, stop);
}

void StagedFileMetaCache::Upsert(const FileMetaCacheEntry& entry, std::stop_token) {
  ThrowIfDisposed();
  std::lock_guard guard(stageMutex_);
  stage_.insert_or_assign(entry.logicalPath, entry);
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
      if (const auto staged = stage_.find(path); staged != stage_.end()) {
        result.insert_or_assign(path, staged->second);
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

void StagedFileMetaCache::Commit(std::stop_token stop) {
  ThrowIfDisposed();
  CancellableMutex::Scope lock(commitLock_, stop);
  ThrowIfDisposed();
  std::vector<FileMetaCacheEntry> entries;
  {
    std::lock_guard guard(stageMutex_);
    if (stage_.empty()) return;
    entries.reserve(stage_.size());
    for (const auto& [path, entry] : stage_) entries.push_back(entry);
  }

  if (auto* sqlite = dynamic_cast<SqliteFileMetaCache*>(inner_.get())) {
    sqlite->UpsertMany(entries, stop);
  } else {
    for (const FileMetaCacheEntry& entry : entries) {
      ThrowIfCancellationRequested(stop);
      inner_->Upsert(entry, stop);
    }
  }

  // Unstage only what was written: an entry replaced while the write ran is newer and waits for
  // the next commit.
  std::lock_guard guard(stageMutex_);
  for (const FileMetaCacheEntry& written : entries) {
    const auto staged = stage_.find(written.logicalPath);
    if (staged != stage_.end() && staged->second == written) stage_.erase(staged);
  }
}

}  // namespace kovra
