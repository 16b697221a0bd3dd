#include "core/repair/operations/RepairPrepareRequest.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairPrepareRequest::ToString() const {
  return ManifestRecordText("RepairPrepareRequest")
      .Add("WorkspaceRoot", WorkspaceRoot)
      .Add("Space", Space)
      .Add("Selector", Selector)
      .Add("MaxDegreeOfParallelism", MaxDegreeOfParallelism)
      .Str();
}

}  // namespace kovra
