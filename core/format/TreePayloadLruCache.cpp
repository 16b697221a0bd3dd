/*
 * Keeps payloads in a hash map and their hashes in a recency list, each map entry holding the
 * iterator of its list node. Lookups and repeated adds move that node to the front, while trimming
 * takes hashes from the back, so map, list and byte total must change together.
 */
#include "core/format/TreePayloadLruCache.h"

#include "core/common/KovraErrors.h"

namespace kovra {

TreePayloadLruCache::TreePayloadLruCache(std::int32_t maxItems, std::int32_t maxBytes)
    : maxItems_(maxItems), maxBytes_(maxBytes) {
  if (maxItems <= 0) {
    throw ArgumentOutOfRangeError("The payload cache needs room for at least one item.",
                                  "maxItems");
  }
  if (maxBytes <= 0) {
    throw ArgumentOutOfRangeError("The payload cache needs room for at least one byte.",
                                  "maxBytes");
  }
}

TreePayloadLruCache::Payload TreePayloadLruCache::TryGet(std::string_view treeHash) {
  const auto found = map_.find(std::string(treeHash));
  if (found == map_.end()) return nullptr;
  // Splicing relinks the node without copying the hash or invalidating the stored iterator.
  recency_.splice(recency_.begin(), recency_, found->second.node);
  return found->second.payload;
}

void TreePayloadLruCache::Add(const std::string& treeHash, Payload payload) {
  const auto found = map_.find(treeHash);
  if (found != map_.end()) {
    recency_.splice(recency_.begin(), recency_, found->second.node);
    return;
  }
  // The length is stored with the entry so that eviction subtracts exactly what was added; a null
  // payload counts as 0.
  const std::int64_t length = payload ? static_cast<std::int64_t>(payload->size()) : 0;
  recency_.push_front(treeHash);
  map_.emplace(treeHash, Entry{std::move(payload), recency_.begin(), length});
  currentBytes_ += length;
  Trim();
}

void TreePayloadLruCache::Trim() {
  // With a limit of 100 bytes, adding 50 to a cached 60 gives 110; the older 60 goes and 50
  // remain.
  while (map_.size() > static_cast<std::size_t>(maxItems_) || currentBytes_ > maxBytes_) {
    if (recency_.empty()) return;
    const auto found = map_.find(recency_.back());
    recency_.pop_back();
    if (found != map_.end()) {
      currentBytes_ -= found->second.length;
      map_.erase(found);
    }
  }
}

}  // namespace kovra
