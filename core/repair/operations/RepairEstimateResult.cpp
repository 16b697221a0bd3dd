#include "core/repair/operations/RepairEstimateResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairEstimateResult::ToString() const {
  return ManifestRecordText("RepairEstimateResult")
      .Add("Snapshot", Snapshot.ToString())
      .Add("Source", Source.ToString())
      .Add("CleanCheck", CleanCheck.ToString())
      .Add("Plan", Plan.ToString())
      .Str();
}

}  // namespace kovra
