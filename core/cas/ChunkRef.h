#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// A reference to one stored chunk from the file it belongs to: the chunk id (64 upper-case
// hexadecimal digits, BLAKE3 of the raw bytes), the chunk's position in that file and its raw
// length. Value type; ids compare ordinally.
struct ChunkRef {
  std::string ChunkId;
  std::int64_t Offset = 0;
  std::int32_t Length = 0;
  bool operator==(const ChunkRef&) const = default;
};

}  // namespace kovra
