#pragma once

#include <optional>
#include <stop_token>
#include <string_view>

#include "core/cas/filemeta/FileMetaCacheEntry.h"

namespace kovra {

// The cache a save consults to skip files whose length and last-write time have not changed.
// Deciding that a file is unchanged is the caller's business; the cache only stores entries and
// finds them again by logical path. Implementations are safe to call from many threads at once.
class IFileMetaCache {
 public:
  virtual ~IFileMetaCache() = default;

  // The entry stored for `logicalPath`, or no result. A stored row that cannot be decoded is no
  // result, never an error.
  virtual std::optional<FileMetaCacheEntry> Get(std::string_view logicalPath,
                                                std::stop_token stop) = 0;
  // Stores `entry` under its logical path, replacing what was there. When it returns, the entry
  // is as durable as the implementation promises (see each implementation).
  virtual void Upsert(const FileMetaCacheEntry& entry, std::stop_token stop) = 0;
};

}  // namespace kovra
