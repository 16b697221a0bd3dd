#include "core/repair/operations/RepairEstimateRequest.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairEstimateRequest::ToString() const {
  return ManifestRecordText("RepairEstimateRequest")
      .Add("WorkspaceRoot", WorkspaceRoot)
      .Add("Space", Space)
      .Add("Selector", Selector)
      .Add("MaxDegreeOfParallelism", MaxDegreeOfParallelism)
      .Str();
}

}  // namespace kovra
