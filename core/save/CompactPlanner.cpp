#include "core/save/CompactPlanner.h"

#include "core/common/KovraErrors.h"

namespace kovra {

CompactPlanner::CompactPlanner(IFileMetaCache* cache, ICasChunkPresence* presence)
    : cache_(cache), batchCache_(dynamic_cast<IBatchFileMetaCache*>(cache)), presence_(presence) {
  if (!cache_) throw ArgumentNullError("File-metadata cache must not be null.", "cache");
}

CompactPlanner::Decision CompactPlanner::ShouldProcessWithCache(
    const WorkingFolderFileItem& item, const std::optional<FileMetaCacheEntry>& cached) const {
  if (!cached) return Decision{std::nullopt, true};
  return Evaluate(item, *cached);
}

CompactPlanner::Decision CompactPlanner::ShouldProcessWithCache(
    const WorkingFolderFileItem& item, std::optional<FileMetaCacheEntry>&& cached) const {
  if (!cached) return Decision{std::nullopt, true};
  const bool mustProcess = MustProcess(item, *cached);
  return Decision{std::move(cached), mustProcess};
}

CompactPlanner::Decision CompactPlanner::ShouldProcess(const WorkingFolderFileItem& item,
                                                       std::stop_token stop) const {
  return ShouldProcessWithCache(item, cache_->Get(item.LogicalPath, stop));
}

FileMetaCacheEntries CompactPlanner::Prefetch(std::span<const std::string> logicalPaths,
                                              std::stop_token stop) const {
  if (!batchCache_) {
    throw InvalidOperationError("Underlying IFileMetaCache does not support batch prefetch.");
  }
  return batchCache_->GetMany(logicalPaths, stop);
}

CompactPlanner::Decision CompactPlanner::Evaluate(const WorkingFolderFileItem& item,
                                                  const FileMetaCacheEntry& cached) const {
  return Decision{cached, MustProcess(item, cached)};
}

bool CompactPlanner::MustProcess(const WorkingFolderFileItem& item,
                                 const FileMetaCacheEntry& cached) const {
  const bool unchanged =
      cached.length == item.Length && cached.lastWriteTimeUtc == item.LastWriteTimeUtc;
  if (!unchanged) return true;
  return presence_ != nullptr && !cached.chunks.empty() && !AreSampleChunksPresent(cached);
}

bool CompactPlanner::AreSampleChunksPresent(const FileMetaCacheEntry& cached) const {
  if (cached.chunks.empty() || presence_ == nullptr) return true;
  if (!presence_->Exists(cached.chunks.front().ChunkId)) return false;
  return cached.chunks.size() == 1 || presence_->Exists(cached.chunks.back().ChunkId);
}

}  // namespace kovra
