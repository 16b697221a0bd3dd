#include "core/repair/operations/RepairPrepareResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairPrepareResult::ToString() const {
  return ManifestRecordText("RepairPrepareResult")
      .Add("RepairSetId", RepairSetId)
      .Add("ReusedExistingRepairSet", ReusedExistingRepairSet)
      .Add("Snapshot", Snapshot.ToString())
      .Add("Source", Source.ToString())
      .Add("CleanCheck", CleanCheck.ToString())
      .Add("Plan", Plan.ToString())
      .Add("RepairShardBytes", RepairShardBytes)
      .Add("RepairShardCount", RepairShardCount)
      .Add("CreatedRepairShardCount", CreatedRepairShardCount)
      .Add("ReusedGroupCount", ReusedGroupCount)
      .Add("NewGroupCount", NewGroupCount)
      .Add("GroupCount", GroupCount)
      .Str();
}

}  // namespace kovra
