#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "core/cas/ICasChunkPresence.h"
#include "core/cas/filemeta/IBatchFileMetaCache.h"
#include "core/cas/filemeta/IFileMetaCache.h"
#include "core/common/scan/WorkingFolderFileItem.h"

namespace kovra {

// The skip-unchanged rule of a save: a file whose cached length and last-write ticks equal the
// current ones is not read again, unless a presence checker was given and the first or last chunk
// of its cached list is missing from the store. Holds no state of its own; thread-safe as far as
// its cache and presence checker are (both are).
class CompactPlanner {
 public:
  struct Decision {
    std::optional<FileMetaCacheEntry> Cached;
    bool MustProcess = true;
  };

  // `cache` and `presence` (may be null) must outlive the planner. Throws ArgumentNullError
  // ("cache").
  CompactPlanner(IFileMetaCache* cache, ICasChunkPresence* presence);

  Decision ShouldProcessWithCache(const WorkingFolderFileItem& item,
                                  const std::optional<FileMetaCacheEntry>& cached) const;
  // The same, handing the entry on without a copy.
  Decision ShouldProcessWithCache(const WorkingFolderFileItem& item,
                                  std::optional<FileMetaCacheEntry>&& cached) const;
  // Looks the item up on its own; cache failures propagate.
  Decision ShouldProcess(const WorkingFolderFileItem& item, std::stop_token stop) const;
  bool SupportsPrefetch() const noexcept { return batchCache_ != nullptr; }
  // One batched lookup for a batch of files. Throws InvalidOperationError when the cache has no
  // batch lookup; cache failures propagate.
  FileMetaCacheEntries Prefetch(std::span<const std::string> logicalPaths,
                                std::stop_token stop) const;
  Decision Evaluate(const WorkingFolderFileItem& item, const FileMetaCacheEntry& cached) const;
  bool AreSampleChunksPresent(const FileMetaCacheEntry& cached) const;

  IFileMetaCache& Cache() const noexcept { return *cache_; }

 private:
  bool MustProcess(const WorkingFolderFileItem& item, const FileMetaCacheEntry& cached) const;

  IFileMetaCache* cache_;
  IBatchFileMetaCache* batchCache_;
  ICasChunkPresence* presence_;
};

}  // namespace kovra
