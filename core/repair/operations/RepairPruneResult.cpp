#include "core/repair/operations/RepairPruneResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairPruneResult::ToString() const {
  return ManifestRecordText("RepairPruneResult")
      .Add("DryRun", DryRun)
      .Add("DeletedSnapshotSets", DeletedSnapshotSets)
      .Add("IncompleteSets", IncompleteSets)
      .Add("OrphanRepairGroupIds", OrphanRepairGroupIds)
      .Add("OrphanRepairChunks", OrphanRepairChunks)
      .Add("OrphanRepairBytes", OrphanRepairBytes)
      .Add("DeletedRepairSetRows", DeletedRepairSetRows)
      .Add("DeletedRepairGroupRows", DeletedRepairGroupRows)
      .Add("DeletedRepairShardFiles", DeletedRepairShardFiles)
      .Add("DeletedSnapshotSetCount", DeletedSnapshotSetCount())
      .Add("IncompleteSetCount", IncompleteSetCount())
      .Add("OrphanRepairGroupCount", OrphanRepairGroupCount())
      .Add("OrphanRepairChunkCount", OrphanRepairChunkCount())
      .Str();
}

}  // namespace kovra
