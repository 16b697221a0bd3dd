#include "core/cas/FileSystemCasChunkPresence.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"

namespace kovra {

FileSystemCasChunkPresence::FileSystemCasChunkPresence(std::string casRoot,
                                                       std::size_t initialCapacity,
                                                       std::size_t maxRemembered)
    : root_(AsciiText::TrimTrailingSlashes(std::move(casRoot))),
      maxRemembered_(maxRemembered) {
  if (AsciiText::IsBlank(root_)) {
    throw ArgumentNullError("The chunk store root must not be blank.", "casRoot");
  }
  const std::size_t expected =
      std::min(maxRemembered_, std::max<std::size_t>(1024, initialCapacity));
  for (Shard& shard : shards_) shard.present.reserve(expected / kShards + 1);
}

bool FileSystemCasChunkPresence::Exists(std::string_view chunkId) {
  if (AsciiText::IsBlank(chunkId) || chunkId.size() < 4) return false;
  const std::string id(chunkId);
  Shard& shard = ShardOf(id);
  {
    std::lock_guard lock(shard.mutex);
    if (shard.present.contains(id)) return true;
  }
  if (!AsciiText::IsHex(id)) return false;
  ChunkFilePresenceProbe* probe = Probe();
  if (probe == nullptr || !probe->IsPresent(id)) return false;
  // A place in the budget is taken before the id goes in, so the shards together never hold more.
  if (remembered_.fetch_add(1, std::memory_order_relaxed) >= maxRemembered_) {
    remembered_.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }
  std::lock_guard lock(shard.mutex);
  if (!shard.present.insert(id).second) remembered_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

FileSystemCasChunkPresence::Shard& FileSystemCasChunkPresence::ShardOf(
    std::string_view chunkId) noexcept {
  return shards_[std::hash<std::string_view>{}(chunkId) % kShards];
}

ChunkFilePresenceProbe* FileSystemCasChunkPresence::Probe() {
  if (ChunkFilePresenceProbe* ready = probe_.load(std::memory_order_acquire)) return ready;
  std::lock_guard lock(probeMutex_);
  if (!probeOwner_) {
    // This object remembers what it found; the probe needs no memory of its own.
    auto made = std::make_unique<ChunkFilePresenceProbe>(root_, 0);
    if (!made->HasRoot()) return nullptr;
    probeOwner_ = std::move(made);
    probe_.store(probeOwner_.get(), std::memory_order_release);
  }
  return probeOwner_.get();
}

}  // namespace kovra
