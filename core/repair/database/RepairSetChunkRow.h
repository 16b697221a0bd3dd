#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One RepairSetChunk row of repair.db: the group and slot that cover a source chunk of a set.
// An immutable value.
struct RepairSetChunkRow {
  std::int64_t RepairSetId = 0;
  std::string ChunkHash;  // upper-case hexadecimal
  std::int64_t GroupId = 0;
  std::int32_t MemberIndex = 0;

  bool operator==(const RepairSetChunkRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
