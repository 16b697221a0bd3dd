#include "core/repair/operations/RepairClearResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairClearResult::ToString() const {
  return ManifestRecordText("RepairClearResult")
      .Add("Scope", Scope)
      .Add("DryRun", DryRun)
      .Add("RepairSetRows", RepairSetRows)
      .Add("RepairGroupRows", RepairGroupRows)
      .Add("RepairShardRows", RepairShardRows)
      .Add("RepairShardFiles", RepairShardFiles)
      .Add("RepairShardBytes", RepairShardBytes)
      .Add("DeletedRepairSetRows", DeletedRepairSetRows)
      .Add("DeletedRepairGroupRows", DeletedRepairGroupRows)
      .Add("DeletedRepairShardFiles", DeletedRepairShardFiles)
      .Add("Applied", Applied())
      .Str();
}

}  // namespace kovra
