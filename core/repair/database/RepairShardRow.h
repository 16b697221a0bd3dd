#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One RepairShard row of repair.db: a parity shard of a group. An immutable value.
struct RepairShardRow {
  std::int64_t Id = 0;
  std::int64_t GroupId = 0;
  std::int32_t ShardIndex = 0;
  std::string ShardHash;
  std::int64_t ShardLength = 0;
  std::string Status;

  bool operator==(const RepairShardRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
