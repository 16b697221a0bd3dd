/*
 * Turns stored tree payloads into child folder nodes through two caches, raw bytes below and
 * decoded sub-folder lists above. A request for children tries the decoded list first, then the
 * bytes, then the store. Both caches are keyed by tree hash alone; the workspace matters only when
 * the store is read.
 */
#include "gui/kit/filestab/SnapshotTreeReader.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra::gui {

SnapshotTreeReader::SnapshotTreeReader(std::shared_ptr<const SqliteGuiManifestStore> store)
    : store_(std::move(store)), payloads_(kPayloadMaxEntries, kPayloadMaxBytes) {}

PayloadLruCache::Payload SnapshotTreeReader::GetPayloadCached(const std::string& workspace,
                                                              const std::string& treeHash) {
  if (AsciiText::IsBlank(treeHash)) return nullptr;
  if (PayloadLruCache::Payload hit = payloads_.TryGet(treeHash)) return hit;
  std::optional<std::vector<std::uint8_t>> read = store_->TryGetTreePayload(workspace, treeHash);
  // A failed read is not remembered, so the next call asks the store again.
  if (!read) return nullptr;
  auto payload = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
  payloads_.Put(treeHash, payload);
  return payload;
}

std::vector<DirEntry> SnapshotTreeReader::GetDirEntriesCached(const std::string& workspace,
                                                              const std::string& treeHash,
                                                              std::stop_token stop) {
  {
    // The lock ends with this block, so two threads that miss the same hash may both decode it;
    // the later one overwrites the entry.
    std::lock_guard guard(dirEntriesLock_);
    if (auto hit = dirEntries_.find(treeHash); hit != dirEntries_.end()) return hit->second;
  }
  // This shared pointer keeps the bytes alive during decoding even if the cache evicts them
  // meanwhile.
  const PayloadLruCache::Payload payload = GetPayloadCached(workspace, treeHash);
  if (!payload) return {};
  TreePayloadCodec::TreeEntryEnumerator entries(*payload);
  if (!entries.IsValid()) return {};
  std::vector<DirEntry> folders;
  TreePayloadCodec::TreeEntry entry;
  while (true) {
    // Throwing here skips the store below, so a list cut short by cancellation is never cached.
    if (stop.stop_requested()) throw OperationCanceledError();
    if (!entries.MoveNext(entry)) break;
    if (entry.Kind == TreePayloadCodec::kKindDirectory) folders.push_back(DirEntry{entry.Name, entry.A});
  }
  std::lock_guard guard(dirEntriesLock_);
  // Callers hold copies, so emptying the map does not affect lists already returned.
  if (dirEntries_.size() >= kMaxDirEntryFolders) dirEntries_.clear();
  dirEntries_[treeHash] = folders;
  return folders;
}

ManifestDirectoryNode::Children SnapshotTreeReader::LoadChildDirectories(
    const std::string& workspace, const ManifestDirectoryNode& parent, std::stop_token stop) {
  ManifestDirectoryNode::Children children;
  const std::string hash = parent.TreeHash().toStdString();
  if (AsciiText::IsBlank(hash)) return children;
  for (const DirEntry& folder : GetDirEntriesCached(workspace, hash, stop)) {
    if (stop.stop_requested()) throw OperationCanceledError();
    TreePayloadCodec::TreeEntry entry;
    entry.Kind = TreePayloadCodec::kKindDirectory;
    entry.Name = folder.Name;
    entry.A = folder.TreeHash;
    // A null child is skipped, so there can be fewer nodes than stored sub-folders.
    if (auto child = parent.CreateChild(entry)) children.push_back(std::move(child));
  }
  return children;
}

void SnapshotTreeReader::Clear() {
  payloads_.Clear();
  std::lock_guard guard(dirEntriesLock_);
  dirEntries_.clear();
}

std::size_t SnapshotTreeReader::CachedFolderCount() {
  std::lock_guard guard(dirEntriesLock_);
  return dirEntries_.size();
}

}  // namespace kovra::gui
