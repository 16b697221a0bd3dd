#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/format/TreePayloadLruCache.h"

namespace kovra::gui {

// The tree payloads one Files tab has read, bounded by a count and a byte total, least recently
// used evicted first. A payload larger than the byte bound evicts everything, itself included;
// the caller still holds it. Empty keys and empty payloads are never cached (a zero-length
// payload stands for a tree in the tree store and is read again on every visit). Any thread:
// every call takes the cache's one lock; handed-out payloads stay valid after eviction.
class PayloadLruCache {
 public:
  using Payload = TreePayloadLruCache::Payload;

  // Throws ArgumentOutOfRangeError naming "maxItems" or "maxBytes" for a bound not above 0.
  PayloadLruCache(std::int32_t maxEntries, std::int32_t maxBytes)
      : maxEntries_(maxEntries), maxBytes_(maxBytes), cache_(maxEntries, maxBytes) {}

  // The payload of `key` (compared exactly), made the most recently used; null on a miss.
  Payload TryGet(std::string_view key);
  // A key already cached only becomes the most recently used: a tree hash names its bytes.
  void Put(const std::string& key, Payload payload);
  void Clear();
  std::size_t Count();

 private:
  const std::int32_t maxEntries_;
  const std::int32_t maxBytes_;
  std::mutex lock_;
  TreePayloadLruCache cache_;
};

}  // namespace kovra::gui
