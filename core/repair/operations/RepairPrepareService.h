#pragma once

#include <array>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/repair/codec/RdpRepairPlanGroup.h"
#include "core/repair/operations/RepairPrepareRequest.h"
#include "core/repair/operations/RepairPrepareResult.h"
#include "core/repair/operations/RepairProgress.h"

namespace kovra {

class CompressedCasObjectStore;

// Creates the repair data of one snapshot: a RepairSet in repair.db over every chunk file of the
// snapshot, made of reused complete groups and newly encoded ones, each new group with its two
// parity shard files. A complete set of the same source is returned unchanged instead of a
// second one.
//
// Order of writes: the set row ("building"), then per new group its shard files (flushed and
// named) before the one transaction that stores the group complete, then the set's links, and
// last the set's completion. Any failure or cancellation after the set row exists deletes, in one
// transaction, the set and the groups this run inserted, then the shard files this run created,
// and the failure propagates unchanged; when that deletion fails too, AggregateError "repair
// prepare failed and rollback failed." holding both (the shard files then stay for prune).
//
// Creates the repair folders and repair.db when missing; a repair.db of another version is
// refused (UnsupportedSchemaError) and left as it is. InvalidOperationError "source snapshot is
// not clean. missing chunks: <n>, corrupted chunks: <m>" before anything is written to repair.db.
// Request, manifest and resolution errors as RepairEstimateService::Estimate's. One call at a
// time per repository (the repository lock); progress may come from the clean check's workers
// and, while groups are written, from the worker that encodes them beside the caller's thread.
class RepairPrepareService {
 public:
  static RepairPrepareResult Prepare(const RepairPrepareRequest& request,
                                     IProgressSink<RepairProgress>* progress,
                                     std::stop_token stop = {});
  // P and Q of a new group over its members' chunk files as stored (virtual zeros and absent
  // slots count as zeros). InvalidDataError "Normal CAS compressed length mismatch for <id>:
  // expected=<n>, actual=<m>." when a chunk file's size changed since planning.
  static std::array<std::vector<std::uint8_t>, 2> EncodeGroup(const RdpRepairPlanGroup& group,
                                                              const CompressedCasObjectStore& store,
                                                              std::stop_token stop = {});
};

}  // namespace kovra
