#pragma once

#include <stop_token>

#include "core/common/IProgressSink.h"
#include "core/repair/operations/RepairProgress.h"
#include "core/repair/operations/RepairVerifyRequest.h"
#include "core/repair/operations/RepairVerifyResult.h"

namespace kovra {

// Checks, without changing anything, whether the newest complete repair set of one snapshot can
// still rebuild its chunk files: that it was built from exactly the snapshot's current chunks,
// covers each once, that its groups, members and shard rows agree with each other and with the
// set's totals, and that every parity shard file exists at its recorded length and its bytes hash
// to its name. Each such fault is one issue line.
//
// Every chunk file of the snapshot is read back and checked against its id (a file damaged at
// its old length is found only so). A missing or corrupted one is damage of the chunk store, not
// of the repair data: it is listed apart, with whether its group's parity can rebuild it. An
// intact file of another length than the repair data recorded is an issue: the parity no longer
// covers its bytes. The set is OK when there is neither.
//
// Cost: one read, decompression and BLAKE3 pass over the snapshot's chunk files and one read and
// hash of every shard file.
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
