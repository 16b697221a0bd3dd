#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One distinct chunk file of a repair source, with the path hints of one file that uses it. An
// immutable value.
struct RepairSourceChunk {
  std::string SourceChunkHash;         // chunk id, 64 upper-case hexadecimal digits
  std::int32_t SourceChunkLength = 0;  // raw length
  std::string PrimaryPathHint;         // "/"-separated path of a file that uses the chunk
  std::string PathCategoryHint;        // first segment of that path; empty at the root
  std::string ExtensionHint;           // its extension with the dot, lower case; empty for none
  std::int64_t CompressedLength = 0;   // size of the stored chunk file; 0 until measured

  bool operator==(const RepairSourceChunk&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
