#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/cas/ChunkFilePresenceProbe.h"
#include "core/cas/ICasChunkPresence.h"

namespace kovra {

// Tells whether a chunk file is present under a chunk store root, remembering chunks found so that
// repeated probes touch the disk once. Absent chunks are never remembered (a chunk stored later is
// found by the next call); deletions are not noticed. The memory of found chunks is bounded: once
// it holds `maxRemembered` ids, further finds are not remembered and are probed on the disk again
// each time, so a store of any size costs at most that many ids of memory. The disk is asked
// through a ChunkFilePresenceProbe, made once the store's root exists, so a probe costs one look-up
// in a fan-out folder kept open. Thread-safe: the memory is split in shards with a lock each, since
// every worker of a save asks for every chunk of the files it reuses, and one lock for all of them
// kept most workers waiting.
class FileSystemCasChunkPresence : public ICasChunkPresence {
 public:
  // ArgumentNullError ("casRoot") for a blank root.
  FileSystemCasChunkPresence(std::string casRoot, std::size_t initialCapacity,
                             std::size_t maxRemembered = std::numeric_limits<std::size_t>::max());
  // False for blank ids, ids under 4 characters and ids that are not hexadecimal text.
  bool Exists(std::string_view chunkId) override;

 private:
  // The probe of the store's root, or null while the root does not exist yet.
  ChunkFilePresenceProbe* Probe();

  struct Shard {
    std::mutex mutex;
    std::unordered_set<std::string> present;
  };
  static constexpr std::size_t kShards = 64;

  Shard& ShardOf(std::string_view chunkId) noexcept;

  std::string root_;
  std::size_t maxRemembered_;
  std::array<Shard, kShards> shards_;
  std::atomic<std::size_t> remembered_{0};
  std::mutex probeMutex_;  // serialises the making of the probe
  std::unique_ptr<ChunkFilePresenceProbe> probeOwner_;
  std::atomic<ChunkFilePresenceProbe*> probe_{nullptr};
};

}  // namespace kovra
