#include "core/repair/operations/RepairClearRequest.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairClearRequest::ToString() const {
  return ManifestRecordText("RepairClearRequest")
      .Add("WorkspaceRoot", WorkspaceRoot)
      .Add("Space", Space)
      .Add("AllSpaces", AllSpaces)
      .Add("DryRun", DryRun)
      .Add("Force", Force)
      .Str();
}

}  // namespace kovra
