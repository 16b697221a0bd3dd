#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One chunk of a file content, at position `Ord` (from 0) in the content's chunk list.
struct ManifestContentChunkRow {
  std::int32_t Ord = 0;
  std::string ChunkId;
  std::int32_t ChunkLen = 0;

  bool operator==(const ManifestContentChunkRow&) const = default;
};

}  // namespace kovra
