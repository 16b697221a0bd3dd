#pragma once

#include <string>

namespace kovra {

// A shard file moved out of the shard store into a staging folder, to be either put back
// (RawRepairShardStore::RestoreStagedShard) or deleted (PurgeStagedShard). An immutable value.
struct RepairShardStagedDelete {
  std::string ShardHash;
  std::string OriginalPath;  // its path in the store
  std::string StagedPath;    // <staging root>/<h[0:2]>/<h>.<guid>.kshard

  bool operator==(const RepairShardStagedDelete&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
