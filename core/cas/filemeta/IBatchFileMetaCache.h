#pragma once

#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "core/cas/filemeta/FileMetaCacheEntry.h"

namespace kovra {

// Entries found by one batched lookup, keyed by logical path (compared byte for byte).
using FileMetaCacheEntries = std::unordered_map<std::string, FileMetaCacheEntry>;

// Looks up many logical paths in one call, so a save worker fetches the entries of a whole batch
// of files before it decides which of them must be read again. Safe to call from many threads.
class IBatchFileMetaCache {
 public:
  virtual ~IBatchFileMetaCache() = default;

  // The entries of the requested paths that have one; paths without an entry, empty paths and
  // undecodable rows are absent. A path listed twice is one key.
  virtual FileMetaCacheEntries GetMany(std::span<const std::string> logicalPaths,
                                       std::stop_token stop) = 0;
};

}  // namespace kovra
