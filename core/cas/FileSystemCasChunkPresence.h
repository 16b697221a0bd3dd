#pragma once

#include <cstddef>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/cas/ICasChunkPresence.h"

namespace kovra {

// Tells whether a chunk file is present under a chunk store root, remembering every chunk found
// so that repeated probes touch the disk once. Absent chunks are never remembered (a chunk stored
// later is found by the next call); deletions are not noticed. Thread-safe.
class FileSystemCasChunkPresence : public ICasChunkPresence {
 public:
  // ArgumentNullError ("casRoot") for a blank root.
  FileSystemCasChunkPresence(std::string casRoot, std::size_t initialCapacity);
  // False for blank ids, ids under 4 characters and ids that are not hexadecimal text.
  bool Exists(std::string_view chunkId) override;

 private:
  std::string root_;
  std::shared_mutex mutex_;
  std::unordered_set<std::string> present_;
};

}  // namespace kovra
