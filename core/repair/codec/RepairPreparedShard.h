#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One parity shard of a group as the prepare flow stored it; its file is named by ShardHash.
// An immutable value.
struct RepairPreparedShard {
  std::int32_t ShardIndex = 0;  // index within the group: 0 is P, 1 is Q
  std::string ShardHash;        // BLAKE3 of the shard's bytes
  std::int64_t ShardLength = 0;

  bool operator==(const RepairPreparedShard&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
