#include "core/repair/operations/RepairVerifyRequest.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairVerifyRequest::ToString() const {
  return ManifestRecordText("RepairVerifyRequest")
      .Add("WorkspaceRoot", WorkspaceRoot)
      .Add("Space", Space)
      .Add("Selector", Selector)
      .Str();
}

}  // namespace kovra
