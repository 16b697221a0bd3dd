#include "core/repair/operations/RepairRunResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairRunResult::ToString() const {
  return ManifestRecordText("RepairRunResult")
      .Add("RepairSet", RepairSet ? RepairSet->ToString() : std::string())
      .Add("Snapshot", Snapshot.ToString())
      .Add("DryRun", DryRun)
      .Add("DamagedNormalChunks", DamagedNormalChunks)
      .Add("RecoverableChunks", RecoverableChunks)
      .Add("UnrecoverableChunks", UnrecoverableChunks)
      .Add("RepairedChunks", RepairedChunks)
      .Add("Results", Results)
      .Add("RunId", RunId)
      .Add("RunTempRoot", RunTempRoot)
      .Add("HasTarget", HasTarget())
      .Add("Ok", Ok())
      .Str();
}

}  // namespace kovra
