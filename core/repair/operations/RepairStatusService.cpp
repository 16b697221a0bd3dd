#include "core/repair/operations/RepairStatusService.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/repair/database/RepairDb.h"

namespace kovra {

RepairStatusResult RepairStatusService::GetStatus(const RepairStatusRequest& request,
                                                  std::stop_token stop) {
  if (AsciiText::IsBlank(request.WorkspaceRoot)) {
    throw ArgumentError("Workspace root must not be null or empty.", "request");
  }
  RepairStatusResult result;
  if (!RepairDb::Exists(request.WorkspaceRoot)) return result;
  const RepairDb db(request.WorkspaceRoot, RepairDbOpenMode::ExistingReadOnly);
  result.Sets = db.ListRepairSetSummaries(request.Space, stop);
  return result;
}

}  // namespace kovra
