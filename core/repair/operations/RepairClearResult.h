#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// What `repair clear` counted and, unless it was a dry run, deleted. An immutable value.
struct RepairClearResult {
  std::string Scope;  // "all spaces" or "space '<space>'"
  bool DryRun = false;
  std::int64_t RepairSetRows = 0;
  std::int64_t RepairGroupRows = 0;
  std::int64_t RepairShardRows = 0;
  std::int64_t RepairShardFiles = 0;  // selected shard files that exist
  std::int64_t RepairShardBytes = 0;
  std::int64_t DeletedRepairSetRows = 0;
  std::int64_t DeletedRepairGroupRows = 0;
  std::int64_t DeletedRepairShardFiles = 0;

  bool Applied() const noexcept { return !DryRun; }

  bool operator==(const RepairClearResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
