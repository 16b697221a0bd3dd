#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// Where one chunk of a file's content lies: the chunk id (the BLAKE3 hash of the raw chunk bytes,
// 64 upper-case hexadecimal digits), the offset of its first byte in the file, and its raw
// length. A plain value; ids compare byte for byte.
struct ChunkRef {
  std::string chunkId;
  std::int64_t offset = 0;
  std::int32_t length = 0;

  bool operator==(const ChunkRef&) const = default;
};

}  // namespace kovra
