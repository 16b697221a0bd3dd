#include "core/repair/operations/RepairEstimateService.h"

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/repair/codec/RepairSourceFingerprint.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/operations/RdpRepairPlanner.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/operations/RepairSnapshotResolver.h"
#include "core/repair/operations/RepairSourceChunkEnumerator.h"
#include "core/repair/operations/RepairSourceCleanVerifier.h"
#include "core/repair/stores/CompressedCasObjectStore.h"
#include "core/repair/stores/RawRepairShardStore.h"

namespace kovra {
namespace {

constexpr std::int64_t kEstimateLengthStep = 256;
constexpr std::int64_t kEstimateGroupStep = 64;

// Only a group whose parity shards are all stored, at their recorded lengths, can protect chunks.
bool HasEveryShardFile(const RdpExistingGroup& group, const RawRepairShardStore& shards) {
  if (static_cast<std::int64_t>(group.Shards.size()) != group.Group.ParitySlotCount) return false;
  for (const RepairShardRow& shard : group.Shards) {
    if (!shards.ShardExists(shard.ShardHash) ||
        shards.GetShardLength(shard.ShardHash) != shard.ShardLength) {
      return false;
    }
  }
  return true;
}

void RequireText(std::string_view value, const char* message) {
  if (AsciiText::IsBlank(value)) throw ArgumentError(message, "request");
}

}  // namespace

RepairEstimateResult RepairEstimateService::Estimate(const RepairEstimateRequest& request,
                                                     IProgressSink<RepairProgress>* progress,
                                                     std::stop_token stop) {
  ValidateRequest(request.WorkspaceRoot, request.Space, request.Selector);
  ThrowIfCancellationRequested(stop);
  RepairProgressReport::Send(progress, RepairProgressStage::Starting, "starting repair estimate");
  RepairEstimateResult result = CheckSource(request.WorkspaceRoot, request.Space, request.Selector,
                                            request.MaxDegreeOfParallelism, progress, stop);
  if (!result.CleanCheck.IsClean()) {
    RepairProgressReport::Send(progress, RepairProgressStage::Completed,
                               "source snapshot is not clean", 0, 0, 0, 0, true);
    result.Plan = CreateEmptyPlan(result.Source);
    return result;
  }
  PlanCleanSource(request.WorkspaceRoot, result, progress, stop);
  RepairProgressReport::Send(progress, RepairProgressStage::Completed, "estimate complete",
                             result.Plan.GroupCount, result.Plan.GroupCount, 0, 0, true);
  return result;
}

void RepairEstimateService::ValidateRequest(std::string_view workspaceRoot, std::string_view space,
                                            std::string_view selector) {
  RequireText(workspaceRoot, "Workspace root must not be null or empty.");
  RequireText(space, "Space must not be null or empty.");
  RequireText(selector, "Selector must not be null or empty.");
}

RepairEstimateResult RepairEstimateService::CheckSource(
    std::string_view workspaceRoot, std::string_view space, std::string_view selector,
    int maxDegreeOfParallelism, IProgressSink<RepairProgress>* progress, std::stop_token stop) {
  const std::string manifestPath = KovraPaths::GetManifestDbPath(workspaceRoot);
  if (!DurableFiles::Exists(manifestPath)) {
    throw FileNotFoundError(fmt::format("ManifestDB not found. Missing file: '{}'.", manifestPath));
  }
  ManifestDbReader reader(manifestPath);

  RepairEstimateResult result;
  RepairProgressReport::Send(progress, RepairProgressStage::ResolvingSnapshot,
                             "resolving snapshot");
  result.Snapshot = RepairSnapshotResolver::Resolve(reader, workspaceRoot, space, selector, stop);
  RepairProgressReport::Send(progress, RepairProgressStage::EnumeratingSourceChunks,
                             "enumerating source chunks");
  result.Source = RepairSourceChunkEnumerator::Enumerate(reader, result.Snapshot, progress, stop);
  const auto chunkCount = static_cast<std::int64_t>(result.Source.Chunks.size());
  RepairProgressReport::Send(progress, RepairProgressStage::EnumeratingSourceChunks,
                             "source chunks enumerated", chunkCount, chunkCount,
                             result.Source.SourceTotalBytes, result.Source.SourceTotalBytes);
  result.CleanCheck = RepairSourceCleanVerifier(KovraPaths::GetCasStoreRoot(workspaceRoot))
                          .Verify(result.Source.Chunks, maxDegreeOfParallelism, progress, stop);
  return result;
}

void RepairEstimateService::PlanCleanSource(std::string_view workspaceRoot,
                                            RepairEstimateResult& result,
                                            IProgressSink<RepairProgress>* progress,
                                            std::stop_token stop) {
  RepairProgressReport::Send(progress, RepairProgressStage::Planning,
                             "loading compressed CAS lengths");
  result.Source = AddCompressedLengths(workspaceRoot, result.Source, progress, stop);
  RepairProgressReport::Send(progress, RepairProgressStage::Planning, "planning RDP repair groups");
  const std::string fingerprint = RepairSourceFingerprint::Compute(result.Source);
  const auto reusable = LoadReusableGroups(workspaceRoot, progress, stop);
  result.Plan = RdpRepairPlanner::CreatePlan(result.Source, fingerprint, reusable, progress);
}

RepairSourceChunkSet RepairEstimateService::AddCompressedLengths(
    std::string_view workspaceRoot, const RepairSourceChunkSet& source,
    IProgressSink<RepairProgress>* progress, std::stop_token stop) {
  const CompressedCasObjectStore store(workspaceRoot);
  const auto total = static_cast<std::int64_t>(source.Chunks.size());
  RepairProgressReport::Send(progress, RepairProgressStage::Planning,
                             "loading compressed CAS lengths", 0, total, 0);
  RepairSourceChunkSet measured = source;
  std::int64_t bytes = 0;
  for (std::int64_t i = 0; i < total; ++i) {
    ThrowIfCancellationRequested(stop);
    RepairSourceChunk& chunk = measured.Chunks[static_cast<std::size_t>(i)];
    chunk.CompressedLength = store.GetCompressedObjectLength(chunk.SourceChunkHash);
    bytes += chunk.CompressedLength;
    const std::int64_t done = i + 1;
    if (progress && (done % kEstimateLengthStep == 0 || done == total)) {
      RepairProgressReport::Send(progress, RepairProgressStage::Planning,
                                 "loading compressed CAS lengths", done, total, bytes);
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
    std::string_view workspaceRoot, IProgressSink<RepairProgress>* progress, std::stop_token stop) {
  std::vector<RdpExistingGroup> groups;
  if (!RepairDb::Exists(workspaceRoot)) return groups;
  const RepairDb db(workspaceRoot, RepairDbOpenMode::ExistingReadOnly);
  const RawRepairShardStore shards(workspaceRoot);
  const auto rows = db.ListCompleteRdpGroups(stop);
  const auto total = static_cast<std::int64_t>(rows.size());
  RepairProgressReport::Send(progress, RepairProgressStage::Planning, "loading reusable RDP groups",
                             0, total);
  std::int64_t done = 0;
  for (const RepairGroupRdpRow& row : rows) {
    ThrowIfCancellationRequested(stop);
    RdpExistingGroup group{row, db.ListRdpGroupMembers(row.Id, stop),
                           db.ListRepairShardsByGroup(row.Id, stop)};
    if (HasEveryShardFile(group, shards)) groups.push_back(std::move(group));
    ReportReusableGroupProgress(progress, ++done, total);
  }
  return groups;
}

void RepairEstimateService::ReportReusableGroupProgress(IProgressSink<RepairProgress>* progress,
                                                        std::int64_t current, std::int64_t total) {
  if (!progress || (current % kEstimateGroupStep != 0 && current != total)) return;
  RepairProgressReport::Send(progress, RepairProgressStage::Planning, "loading reusable RDP groups",
                             current, total, 0);
}

}  // namespace kovra
