#include "core/repair/operations/RepairStatusRequest.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairStatusRequest::ToString() const {
  return ManifestRecordText("RepairStatusRequest")
      .Add("WorkspaceRoot", WorkspaceRoot)
      .Add("Space", Space)
      .Str();
}

}  // namespace kovra
