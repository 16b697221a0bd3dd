#pragma once

#include <cstddef>
#include <limits>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/cas/ChunkFileLayout.h"
#include "core/cas/ICasChunkPresence.h"

namespace kovra {

// Tells whether a chunk file is present under a chunk store root, remembering chunks found so that
// repeated probes touch the disk once. Absent chunks are never remembered (a chunk stored later is
// found by the next call); deletions are not noticed. The memory of found chunks is bounded: once
// it holds `maxRemembered` ids, further finds are not remembered and are probed on the disk again
// each time, so a store of any size costs at most that many ids of memory. Thread-safe.
class FileSystemCasChunkPresence : public ICasChunkPresence {
 public:
  // ArgumentNullError ("casRoot") for a blank root.
  FileSystemCasChunkPresence(std::string casRoot, std::size_t initialCapacity,
                             std::size_t maxRemembered = std::numeric_limits<std::size_t>::max());
  // False for blank ids, ids under 4 characters and ids that are not hexadecimal text.
  bool Exists(std::string_view chunkId) override;

 private:
  std::string root_;
  ChunkFileLayout layout_;
  std::size_t maxRemembered_;
  std::shared_mutex mutex_;
  std::unordered_set<std::string> present_;
};

}  // namespace kovra
