#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/repair/RdpExistingGroup.h"
#include "core/repair/RdpRepairPlan.h"
#include "core/repair/RepairProgress.h"
#include "core/repair/RepairSourceChunkSet.h"

namespace kovra {

// The steps of planning repair data that estimate and prepare share: measuring the source's
// chunk files as stored, loading the complete groups that may be reused, and the plan of a
// source that cannot be planned. Stateless; progress goes to the optional sink under stage
// Planning.
class RepairEstimateService {
 public:
  // A copy of `source` with every chunk's CompressedLength set to the size of its chunk file.
  // Reports "loading compressed CAS lengths" at the start, every 256 chunks and at the end.
  // The FileErrors type of a missing chunk file; OperationCanceledError at the next chunk.
  static RepairSourceChunkSet AddCompressedLengths(std::string_view workspaceRoot,
                                                   const RepairSourceChunkSet& source,
                                                   IProgressSink<RepairProgress>* progress,
                                                   std::stop_token stop = {});
  // The plan of `source` without any group: its snapshot, chunk count and raw bytes, every other
  // total 0 and no fingerprint.
  static RdpRepairPlan CreateEmptyPlan(const RepairSourceChunkSet& source);
  // Every complete group of repair.db with its members and shards, ascending by id; empty when
  // there is no repair.db. UnsupportedSchemaError for a repair.db of another version.
  static std::vector<RdpExistingGroup> LoadReusableGroups(std::string_view workspaceRoot,
                                                          IProgressSink<RepairProgress>* progress,
                                                          std::stop_token stop = {});
  // Reports "loading reusable RDP groups" when `current` is a multiple of 64 or equals `total`.
  static void ReportReusableGroupProgress(IProgressSink<RepairProgress>* progress,
                                          std::int64_t current, std::int64_t total);
};

}  // namespace kovra
