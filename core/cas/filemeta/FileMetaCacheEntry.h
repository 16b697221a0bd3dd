#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cas/ChunkRef.h"

namespace kovra {

// What a save learned about one file: its length and last-write time at the moment it was hashed,
// and the content hash and chunk list that belong to exactly that state. A plain value.
struct FileMetaCacheEntry {
  // Workspace-relative, "/"-separated; compared byte for byte.
  std::string logicalPath;
  std::int64_t length = 0;
  // UTC ticks (100 ns since 0001-01-01T00:00:00Z).
  std::int64_t lastWriteTimeUtc = 0;
  std::string contentHash;
  std::vector<ChunkRef> chunks;

  bool operator==(const FileMetaCacheEntry&) const = default;

  // "FileMetaCacheEntry { LogicalPath = ..., Length = ..., LastWriteTimeUtc = ..., ContentHash =
  // ..., Chunks = [...] }", for messages and test output.
  std::string ToString() const;
};

}  // namespace kovra
