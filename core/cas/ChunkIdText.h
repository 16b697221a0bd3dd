#pragma once

#include <cstddef>
#include <string_view>

namespace kovra {

// The form a chunk id must have before it may name a chunk file: exactly 64 hexadecimal digits
// (a BLAKE3-256 digest). Ids read from manifest.db are outside input; anything else is reported
// as invalid by whoever read it and never becomes a path.
class ChunkIdText {
 public:
  static constexpr std::size_t kLength = 64;

  // 64 digits 0-9, A-F or a-f; nothing else.
  static bool IsWellFormed(std::string_view chunkId);
};

}  // namespace kovra
