#include "core/cas/FileSystemCasChunkPresence.h"

#include <algorithm>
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
  present_.reserve(std::min(maxRemembered_, std::max<std::size_t>(1024, initialCapacity)));
}

bool FileSystemCasChunkPresence::Exists(std::string_view chunkId) {
  if (AsciiText::IsBlank(chunkId) || chunkId.size() < 4) return false;
  const std::string id(chunkId);
  {
    std::shared_lock lock(mutex_);
    if (present_.contains(id)) return true;
  }
  if (!AsciiText::IsHex(id)) return false;
  ChunkFilePresenceProbe* probe = Probe();
  if (probe == nullptr || !probe->IsPresent(id)) return false;
  std::unique_lock lock(mutex_);
  if (present_.size() < maxRemembered_) present_.insert(id);
  return true;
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
