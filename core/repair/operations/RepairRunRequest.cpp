#include "core/repair/operations/RepairRunRequest.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairRunRequest::ToString() const {
  return ManifestRecordText("RepairRunRequest")
      .Add("WorkspaceRoot", WorkspaceRoot)
      .Add("Space", Space)
      .Add("Selector", Selector)
      .Add("DryRun", DryRun)
      .Str();
}

}  // namespace kovra
