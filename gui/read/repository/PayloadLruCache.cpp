#include "gui/read/repository/PayloadLruCache.h"

namespace kovra::gui {

PayloadLruCache::Payload PayloadLruCache::TryGet(std::string_view key) {
  if (key.empty()) return nullptr;
  std::lock_guard guard(lock_);
  return cache_.TryGet(key);
}

void PayloadLruCache::Put(const std::string& key, Payload payload) {
  if (key.empty() || !payload || payload->empty()) return;
  std::lock_guard guard(lock_);
  cache_.Add(key, std::move(payload));
}

void PayloadLruCache::Clear() {
  std::lock_guard guard(lock_);
  cache_ = TreePayloadLruCache(maxEntries_, maxBytes_);
}

std::size_t PayloadLruCache::Count() {
  std::lock_guard guard(lock_);
  return cache_.Count();
}

}  // namespace kovra::gui
