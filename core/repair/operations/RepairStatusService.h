#pragma once

#include <stop_token>

#include "core/repair/operations/RepairStatusRequest.h"
#include "core/repair/operations/RepairStatusResult.h"

namespace kovra {

// The repair sets recorded in repair.db, of one space (matched exactly) or of all, in any state.
// Reads only: without repair.db the list is empty and nothing is created. ArgumentError
// "Workspace root must not be null or empty." ("request"); UnsupportedSchemaError for a repair.db
// of another version; SQLite errors and OperationCanceledError pass through. Stateless.
class RepairStatusService {
 public:
  static RepairStatusResult GetStatus(const RepairStatusRequest& request,
                                      std::stop_token stop = {});
};

}  // namespace kovra
