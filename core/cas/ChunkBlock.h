#pragma once

#include <cstdint>
#include <vector>

namespace kovra {

// One cut chunk: its position in the stream, its length and its own copy of the bytes.
struct ChunkBlock {
  std::int64_t Offset = 0;
  std::int32_t Length = 0;
  std::vector<std::uint8_t> Data;
};

}  // namespace kovra
