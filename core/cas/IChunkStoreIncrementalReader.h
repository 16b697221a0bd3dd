#pragma once

#include <stop_token>
#include <string_view>

#include "core/common/IIncrementalHasher.h"

namespace kovra {

// Feeds stored chunks into a hasher, so a file's chunks can be hashed in order without being
// collected.
class IChunkStoreIncrementalReader {
 public:
  virtual ~IChunkStoreIncrementalReader() = default;
  virtual void AppendChunkToHasher(std::string_view chunkId, IIncrementalHasher& hasher,
                                   std::stop_token stop = {}) const = 0;
};

}  // namespace kovra
