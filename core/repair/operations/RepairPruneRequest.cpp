#include "core/repair/operations/RepairPruneRequest.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairPruneRequest::ToString() const {
  return ManifestRecordText("RepairPruneRequest")
      .Add("WorkspaceRoot", WorkspaceRoot)
      .Add("Space", Space)
      .Add("DryRun", DryRun)
      .Str();
}

}  // namespace kovra
