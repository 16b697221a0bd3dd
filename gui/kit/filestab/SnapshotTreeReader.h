#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/kit/filestab/DirEntry.h"
#include "gui/read/repository/ManifestDirectoryNode.h"
#include "gui/read/repository/PayloadLruCache.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"

namespace kovra::gui {

// Reads the folder listings of one loaded snapshot for the Files tab from manifest.db (never
// from the tree store: a listing kept there reads as an empty folder) and keeps what it read:
// the payloads in a bounded least-recently-used cache (512 entries, 128 MiB) and each folder's
// decoded sub-folders by tree hash (at most 4096 folders; storing one more empties the cache
// first). The owner empties both caches when another snapshot starts loading. Any thread: each
// cache has its own lock; reads run outside them. Shared by the presenter and its worker reads.
class SnapshotTreeReader {
 public:
  static constexpr std::int32_t kPayloadMaxEntries = 512;
  static constexpr std::int32_t kPayloadMaxBytes = 128 * 1024 * 1024;
  static constexpr std::size_t kMaxDirEntryFolders = 4096;

  explicit SnapshotTreeReader(std::shared_ptr<const SqliteGuiManifestStore> store);

  // The payload of a tree, cached; null for a blank hash, a missing row or file, or a read error.
  PayloadLruCache::Payload GetPayloadCached(const std::string& workspace, const std::string& treeHash);
  // The sub-folders of a folder in stored order. No payload or a bad header gives an empty list
  // that is not cached; a payload that breaks off gives (and caches) the sub-folders before the
  // break. Throws OperationCanceledError when `stop` is requested between entries.
  std::vector<DirEntry> GetDirEntriesCached(const std::string& workspace, const std::string& treeHash,
                                            std::stop_token stop);
  // New not-loaded nodes for the sub-folders of `parent`, paths below the parent's path. A name
  // that is not one path segment never becomes a node. Throws OperationCanceledError.
  ManifestDirectoryNode::Children LoadChildDirectories(const std::string& workspace,
                                                       const ManifestDirectoryNode& parent,
                                                       std::stop_token stop);
  void Clear();
  std::size_t CachedFolderCount();

 private:
  std::shared_ptr<const SqliteGuiManifestStore> store_;
  PayloadLruCache payloads_;
  std::mutex dirEntriesLock_;
  std::unordered_map<std::string, std::vector<DirEntry>> dirEntries_;
};

}  // namespace kovra::gui
