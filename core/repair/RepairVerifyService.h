#pragma once

#include <stop_token>

#include "core/common/IProgressSink.h"
#include "core/repair/RepairProgress.h"
#include "core/repair/RepairVerifyRequest.h"
#include "core/repair/RepairVerifyResult.h"

namespace kovra {

// Checks, without changing anything, whether the newest complete repair set of one snapshot can
// still rebuild its chunk files: that it was built from exactly the snapshot's current chunks,
// covers each once, that its groups, members and shard rows agree with each other and with the
// set's totals, and that every parity shard file exists at its recorded length. Each problem is
// one issue line; the set is OK when there is none.
//
// The chunk files of the snapshot are measured, never read: a missing one, or one whose length
// differs from the length the repair data recorded for it, is reported as damage of the chunk
// store ("Normal CAS chunk ...") rather than as a fault of the repair data, since that is the
// damage a repair run rebuilds. Shard contents are not read or hashed.
//
// Stateless; one flow. repair.db is opened read-only. Progress goes to the optional sink and ends
// with a final Completed update.
class RepairVerifyService {
 public:
  // ArgumentError ("request") for a blank workspace root, space or selector; FileNotFoundError
  // "ManifestDB not found. ..." without manifest.db; resolution errors; UnsupportedSchemaError;
  // SqliteError; OperationCanceledError (checked before each group and inside the reads).
  // Without repair.db or a complete set of the snapshot: no set, not OK, no issue.
  static RepairVerifyResult Verify(const RepairVerifyRequest& request,
                                   IProgressSink<RepairProgress>* progress,
                                   std::stop_token stop = {});
};

}  // namespace kovra
