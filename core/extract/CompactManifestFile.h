#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovra {

// One file to write: its logical path below the target root, the length and content hash the
// manifest records, and its chunk ids in file order (empty for an empty file; absent only in a
// damaged record, which the executor refuses).
struct CompactManifestFile {
  std::string RelativePath;
  std::int64_t Bytes = 0;
  std::string ContentHash;
  std::optional<std::vector<std::string>> ChunkHashes;
};

}  // namespace kovra
