#include "core/repair/operations/RepairVerifyResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairVerifyResult::ToString() const {
  return ManifestRecordText("RepairVerifyResult")
      .Add("RepairSet", RepairSet ? RepairSet->ToString() : std::string())
      .Add("Ok", Ok)
      .Add("Issues", Issues)
      .Add("DamagedChunks", DamagedChunks)
      .Add("HasTarget", HasTarget())
      .Str();
}

}  // namespace kovra
