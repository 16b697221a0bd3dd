#include "core/repair/stores/RepairShardStagedDelete.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairShardStagedDelete::ToString() const {
  return ManifestRecordText("RepairShardStagedDelete")
      .Add("ShardHash", ShardHash)
      .Add("OriginalPath", OriginalPath)
      .Add("StagedPath", StagedPath)
      .Str();
}

}  // namespace kovra
