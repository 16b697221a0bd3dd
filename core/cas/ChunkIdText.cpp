#include "core/cas/ChunkIdText.h"

#include <algorithm>

namespace kovra {

bool ChunkIdText::IsWellFormed(std::string_view chunkId) {
  return chunkId.size() == kLength && std::all_of(chunkId.begin(), chunkId.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace kovra
