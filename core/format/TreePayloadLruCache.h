#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kovra {

// The tree payloads one comparison listing has read from manifest.db, bounded by an item count
// and a byte total, least recently used evicted first. The listing walks the trees twice, so the
// second pass mostly reads them from memory, and repeated subtrees (the same directory content
// under several paths) are read from the database once. Owned by one listing and used by one
// thread; payloads are shared, so a payload handed out stays valid after its eviction.
class TreePayloadLruCache {
 public:
  using Payload = std::shared_ptr<const std::vector<std::uint8_t>>;

  // Throws ArgumentOutOfRangeError naming `maxItems` or `maxBytes` when either is not above 0.
  TreePayloadLruCache(std::int32_t maxItems, std::int32_t maxBytes);

  // The cached payload of `treeHash` (compared exactly), made the most recently used; null when
  // it is not cached.
  Payload TryGet(std::string_view treeHash);
  // Caches `payload` as the most recently used and evicts until both limits hold; a payload
  // larger than the byte limit therefore empties the cache. A hash already cached only becomes
  // the most recently used and keeps its first payload.
  void Add(const std::string& treeHash, Payload payload);
  // Evicts least recently used entries until the item count and the byte total are in bounds.
  void Trim();

  std::size_t Count() const { return map_.size(); }
  std::int64_t CurrentBytes() const { return currentBytes_; }

 private:
  struct Entry {
    Payload payload;
    std::list<std::string>::iterator node;
    std::int64_t length;
  };

  std::int32_t maxItems_;
  std::int32_t maxBytes_;
  std::unordered_map<std::string, Entry> map_;
  std::list<std::string> recency_;  // most recently used first
  std::int64_t currentBytes_ = 0;
};

}  // namespace kovra
