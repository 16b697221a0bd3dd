/*
 * Gathers what a repair plan is built from: the stored size of each source chunk, and the complete
 * groups in repair.db with their members and shards. Both loading methods work through one item at
 * a time, test for cancellation before each item and report progress at fixed steps through
 * ReportPlanning. The methods share no state, and the source set passed in is copied rather than
 * changed.
 */
#include "core/repair/RepairEstimateService.h"

#include "core/common/Cancellation.h"
#include "core/repair/CompressedCasObjectStore.h"
#include "core/repair/RepairDb.h"

namespace kovra {
namespace {

constexpr std::int64_t kLengthStep = 256;
constexpr std::int64_t kGroupStep = 64;

// Needs a non-null sink, so the callers test the pointer first.
void ReportPlanning(IProgressSink<RepairProgress>* progress, std::string_view message,
                    std::int64_t current, std::int64_t total, std::int64_t currentBytes) {
  RepairProgress update;
  update.Stage = RepairProgressStage::Planning;
  update.Current = current;
  update.Total = total;
  update.CurrentBytes = currentBytes;
  update.Message = std::string(message);
  progress->Report(update);
}

}  // namespace

RepairSourceChunkSet RepairEstimateService::AddCompressedLengths(
    std::string_view workspaceRoot, const RepairSourceChunkSet& source,
    IProgressSink<RepairProgress>* progress, std::stop_token stop) {
  const CompressedCasObjectStore store(workspaceRoot);
  const auto total = static_cast<std::int64_t>(source.Chunks.size());
  if (progress) ReportPlanning(progress, "loading compressed CAS lengths", 0, total, 0);
  // The lengths go into a copy, so the caller's set is unchanged when a lookup throws halfway.
  RepairSourceChunkSet measured = source;
  std::int64_t bytes = 0;
  for (std::int64_t i = 0; i < total; ++i) {
    ThrowIfCancellationRequested(stop);
    RepairSourceChunk& chunk = measured.Chunks[static_cast<std::size_t>(i)];
    chunk.CompressedLength = store.GetCompressedObjectLength(chunk.SourceChunkHash);
    bytes += chunk.CompressedLength;
    const std::int64_t done = i + 1;
    // For 600 chunks this reports at 256, 512 and 600. An empty source never enters the loop and
    // gets only the opening report.
    if (progress && (done % kLengthStep == 0 || done == total)) {
      ReportPlanning(progress, "loading compressed CAS lengths", done, total, bytes);
    }
  }
  return measured;
}

RdpRepairPlan RepairEstimateService::CreateEmptyPlan(const RepairSourceChunkSet& source) {
  RdpRepairPlan plan;
  plan.Snapshot = source.Snapshot;
  plan.SourceChunkCount = static_cast<std::int64_t>(source.Chunks.size());
  plan.SourceTotalBytes = source.SourceTotalBytes;
  return plan;
}

std::vector<RdpExistingGroup> RepairEstimateService::LoadReusableGroups(
    std::string_view workspaceRoot, IProgressSink<RepairProgress>* progress,
    std::stop_token stop) {
  std::vector<RdpExistingGroup> groups;
  // The open mode below expects an existing database, so its absence is handled first and means
  // nothing to reuse.
  if (!RepairDb::Exists(workspaceRoot)) return groups;
  const RepairDb db(workspaceRoot, RepairDbOpenMode::ExistingReadOnly);
  const auto rows = db.ListCompleteRdpGroups(stop);
  const auto total = static_cast<std::int64_t>(rows.size());
  for (const RepairGroupRdpRow& row : rows) {
    ThrowIfCancellationRequested(stop);
    groups.push_back({row, db.ListRdpGroupMembers(row.Id, stop),
                      db.ListRepairShardsByGroup(row.Id, stop)});
    ReportReusableGroupProgress(progress, static_cast<std::int64_t>(groups.size()), total);
  }
  return groups;
}

void RepairEstimateService::ReportReusableGroupProgress(IProgressSink<RepairProgress>* progress,
                                                        std::int64_t current,
                                                        std::int64_t total) {
  // With 130 groups, the calls for 64, 128 and 130 get through.
  if (!progress || (current % kGroupStep != 0 && current != total)) return;
  ReportPlanning(progress, "loading reusable RDP groups", current, total, 0);
}

}  // namespace kovra
