#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/repair/codec/RdpRepairPlan.h"
#include "core/repair/codec/RepairSourceChunkSet.h"
#include "core/repair/database/RdpExistingGroup.h"
#include "core/repair/operations/RepairEstimateRequest.h"
#include "core/repair/operations/RepairEstimateResult.h"
#include "core/repair/operations/RepairProgress.h"

namespace kovra {

// The steps of planning repair data that estimate and prepare share: measuring the source's
// chunk files as stored, loading the complete groups that may be reused, and the plan of a
// source that cannot be planned. Stateless; progress goes to the optional sink under stage
// Planning.
class RepairEstimateService {
 public:
  // What repair data for the requested snapshot would cost; writes nothing (repair.db is opened
  // read-only, only when it exists). A source that is not clean is a normal result: its plan is
  // CreateEmptyPlan's and its chunks carry no compressed lengths. ArgumentError ("request") for a
  // blank workspace root, space or selector; FileNotFoundError "ManifestDB not found. ..." without
  // manifest.db; resolution, enumeration and repair.db errors pass through;
  // OperationCanceledError. Progress may come from the clean check's worker threads.
  static RepairEstimateResult Estimate(const RepairEstimateRequest& request,
                                       IProgressSink<RepairProgress>* progress,
                                       std::stop_token stop = {});
  // ArgumentError ("request") "Workspace root must not be null or empty.", "Space must not be
  // null or empty." or "Selector must not be null or empty." for a blank text.
  static void ValidateRequest(std::string_view workspaceRoot, std::string_view space,
                              std::string_view selector);
  // The first steps of estimate and prepare: the snapshot resolved in manifest.db, its chunks
  // and their clean check (Plan left empty). FileNotFoundError "ManifestDB not found. ..."
  // without manifest.db.
  static RepairEstimateResult CheckSource(std::string_view workspaceRoot, std::string_view space,
                                          std::string_view selector, int maxDegreeOfParallelism,
                                          IProgressSink<RepairProgress>* progress,
                                          std::stop_token stop);
  // For a clean source: measures its chunk files into result.Source and plans it, reusing the
  // complete groups of repair.db, into result.Plan.
  static void PlanCleanSource(std::string_view workspaceRoot, RepairEstimateResult& result,
                              IProgressSink<RepairProgress>* progress, std::stop_token stop);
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
  // Every complete group of repair.db whose parity shard files are all stored at their recorded
  // lengths, with its members and shards, ascending by id (whether its members still match a
  // source is the planner's decision); empty, without a report, when there is no repair.db.
  // UnsupportedSchemaError for a repair.db of another version.
  static std::vector<RdpExistingGroup> LoadReusableGroups(std::string_view workspaceRoot,
                                                          IProgressSink<RepairProgress>* progress,
                                                          std::stop_token stop = {});
  // Reports "loading reusable RDP groups" when `current` is a multiple of 64 or equals `total`.
  static void ReportReusableGroupProgress(IProgressSink<RepairProgress>* progress,
                                          std::int64_t current, std::int64_t total);
};

}  // namespace kovra
