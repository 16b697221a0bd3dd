#include "core/repair/RepairPrepareService.h"

#include <fmt/format.h>

#include <map>
#include <span>
#include <string>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/SafeFs.h"
#include "core/common/UtcTicks.h"
#include "core/repair/CompressedCasObjectStore.h"
#include "core/repair/RawRepairShardStore.h"
#include "core/repair/RdpCodec.h"
#include "core/repair/RdpLayout.h"
#include "core/repair/RdpVariant.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairDbSchema.h"
#include "core/repair/RepairEstimateService.h"
#include "core/repair/RepairLayout.h"
#include "core/repair/RepairProgressReport.h"

namespace kovra {
namespace {

constexpr std::int64_t kGroupStep = 16;

// Writes the groups of a new set; on failure takes back what it added.
class SetWriter {
 public:
  SetWriter(std::string_view workspaceRoot, RepairDb& db, const RdpRepairPlan& plan,
            IProgressSink<RepairProgress>* progress, std::stop_token stop)
      : workspaceRoot_(workspaceRoot),
        db_(db),
        plan_(plan),
        progress_(progress),
        stop_(std::move(stop)),
        objects_(workspaceRoot),
        shards_(workspaceRoot) {}

  std::int64_t CreatedShardCount() const noexcept {
    return static_cast<std::int64_t>(createdShards_.size());
  }

  void Write(std::int64_t setId) {
    try {
      for (const RdpRepairPlanGroup& group : plan_.Groups) WriteGroup(setId, group);
      RepairProgressReport::Send(progress_, RepairProgressStage::CreatingRepairSet,
                                 "completing RepairSet metadata");
      db_.CompleteRdpRepairSet(setId, plan_, UtcTicks::Now(), stop_);
    } catch (...) {
      RollBack(setId, std::current_exception());
    }
  }

 private:
  void WriteGroup(std::int64_t setId, const RdpRepairPlanGroup& group) {
    ThrowIfCancellationRequested(stop_);
    Report(group.Reused ? "linking reused RDP groups" : "encoding RDP repair group");
    std::int64_t groupId = 0;
    if (group.Reused) {
      if (!group.ExistingGroupId) {
        throw InvalidDataError("Reusable RDP group is missing ExistingGroupId.");
      }
      groupId = *group.ExistingGroupId;
    } else {
      const auto parity = RepairPrepareService::EncodeGroup(group, objects_, stop_);
      Report("storing RDP repair shards");
      std::vector<RepairPreparedShard> stored;
      for (std::size_t i = 0; i < parity.size(); ++i) {
        const auto result = shards_.StoreShard(parity[i], stop_);
        if (result.Created)
          createdShards_.emplace(AsciiText::ToUpper(result.ShardHash), result.ShardHash);
        stored.push_back({static_cast<std::int32_t>(i), result.ShardHash, result.ShardLength});
      }
      Report("saving RDP repair metadata");
      groupId = db_.InsertRdpGroupComplete(group, stored, UtcTicks::Now(), stop_);
      insertedGroups_.push_back(groupId);
    }
    db_.LinkRepairSetGroupWithChunks(setId, groupId, group.Members, stop_);
    ++groupsDone_;
    shardBytesDone_ += group.RepairShardBytes;
    if (groupsDone_ % kGroupStep == 0 || groupsDone_ == plan_.GroupCount) {
      Report("writing RDP repair groups");
    }
  }

  void Report(std::string_view message) {
    RepairProgressReport::Send(progress_, RepairProgressStage::WritingRepairGroups, message,
                               groupsDone_, plan_.GroupCount, shardBytesDone_,
                               plan_.RepairShardBytes);
  }

  [[noreturn]] void RollBack(std::int64_t setId, std::exception_ptr failure) {
    try {
      db_.DeleteRepairPrepareArtifactsAtomic(setId, insertedGroups_);
    } catch (...) {
      throw AggregateError("repair prepare failed and rollback failed.",
                           {failure, std::current_exception()});
    }
    // Only files this run wrote go; a shard that was stored before stays for whoever uses it.
    for (const auto& [upper, hash] : createdShards_) {
      if (const auto path = KovraPaths::TryGetRepairShardPath(workspaceRoot_, hash)) {
        SafeFs::TryDeleteFile(*path);
      }
    }
    std::rethrow_exception(failure);
  }

  std::string workspaceRoot_;
  RepairDb& db_;
  const RdpRepairPlan& plan_;
  IProgressSink<RepairProgress>* progress_;
  std::stop_token stop_;
  CompressedCasObjectStore objects_;
  RawRepairShardStore shards_;
  std::vector<std::int64_t> insertedGroups_;
  std::map<std::string, std::string> createdShards_;  // upper-case hash -> hash
  std::int64_t groupsDone_ = 0;
  std::int64_t shardBytesDone_ = 0;
};

}  // namespace

RepairPrepareResult RepairPrepareService::Prepare(const RepairPrepareRequest& request,
                                                  IProgressSink<RepairProgress>* progress,
                                                  std::stop_token stop) {
  RepairEstimateService::ValidateRequest(request.WorkspaceRoot, request.Space, request.Selector);
  ThrowIfCancellationRequested(stop);
  RepairProgressReport::Send(progress, RepairProgressStage::Starting, "starting repair prepare");
  RepairLayout::Ensure(request.WorkspaceRoot);
  RepairDb db(request.WorkspaceRoot, RepairDbOpenMode::CreateReadWrite);
  RepairDbSchema::Ensure(db.DbPath());

  RepairEstimateResult checked =
      RepairEstimateService::CheckSource(request.WorkspaceRoot, request.Space, request.Selector,
                                         request.MaxDegreeOfParallelism, progress, stop);
  if (!checked.CleanCheck.IsClean()) {
    RepairProgressReport::Send(progress, RepairProgressStage::Completed,
                               "source snapshot is not clean", 0, 0, 0, 0, true);
    throw InvalidOperationError(
        fmt::format("source snapshot is not clean. missing chunks: {}, corrupted chunks: {}",
                    checked.CleanCheck.MissingChunks, checked.CleanCheck.CorruptedChunks));
  }
  RepairEstimateService::PlanCleanSource(request.WorkspaceRoot, checked, progress, stop);
  const RdpRepairPlan& plan = checked.Plan;

  RepairPrepareResult result;
  result.Snapshot = checked.Snapshot;
  result.CleanCheck = checked.CleanCheck;
  result.ReusedGroupCount = plan.ReusedGroupCount;
  result.GroupCount = plan.GroupCount;
  if (const auto existing = db.FindCompleteRepairSetByFingerprint(
          checked.Snapshot.Space, checked.Snapshot.SnapshotId, plan.SourceFingerprint, stop)) {
    RepairProgressReport::Send(progress, RepairProgressStage::Completed,
                               "existing RepairSet reused", plan.GroupCount, plan.GroupCount,
                               plan.RepairShardBytes, 0, true);
    result.RepairSetId = existing->Id;
    result.ReusedExistingRepairSet = true;
    result.RepairShardBytes = existing->RepairShardBytes;
    result.RepairShardCount = existing->ParityShardCount;
    result.Source = std::move(checked.Source);
    result.Plan = std::move(checked.Plan);
    return result;
  }

  RepairProgressReport::Send(progress, RepairProgressStage::CreatingRepairSet,
                             "creating RepairSet");
  const std::int64_t setId = db.InsertRdpRepairSetBuilding(
      checked.Snapshot, plan.SourceFingerprint,
      static_cast<std::int64_t>(checked.Source.Chunks.size()), checked.Source.SourceTotalBytes,
      plan.SourceCasPhysicalBytes, UtcTicks::Now(), stop);
  SetWriter writer(request.WorkspaceRoot, db, plan, progress, stop);
  writer.Write(setId);
  RepairProgressReport::Send(progress, RepairProgressStage::Completed, "repair prepare complete",
                             plan.GroupCount, plan.GroupCount, plan.RepairShardBytes,
                             plan.RepairShardBytes, true);

  result.RepairSetId = setId;
  result.RepairShardBytes = plan.RepairShardBytes;
  result.RepairShardCount = plan.ParityShardCount;
  result.CreatedRepairShardCount = writer.CreatedShardCount();
  result.NewGroupCount = plan.NewGroupCount;
  result.Source = std::move(checked.Source);
  result.Plan = std::move(checked.Plan);
  return result;
}

std::array<std::vector<std::uint8_t>, 2> RepairPrepareService::EncodeGroup(
    const RdpRepairPlanGroup& group, const CompressedCasObjectStore& store, std::stop_token stop) {
  const RdpVariant& variant = RdpVariant::FromKind(group.CodingKind);
  const RdpCodec codec(variant);
  const RdpLayout layout{variant.SegmentCount, group.SegmentSize, group.ShardSize};
  std::vector<std::vector<std::uint8_t>> slots(static_cast<std::size_t>(variant.DataShardCount));
  for (const RdpRepairPlanMember& member : group.Members) {
    ThrowIfCancellationRequested(stop);
    if (member.IsVirtualZero || !member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) {
      continue;
    }
    if (member.MemberIndex < 0 || member.MemberIndex >= variant.DataShardCount) {
      throw InvalidDataError(fmt::format("RDP group member index {} is outside the {} data slots.",
                                         member.MemberIndex, variant.DataShardCount));
    }
    auto bytes = store.LoadCompressedObject(*member.ChunkHash, stop);
    if (static_cast<std::int64_t>(bytes.size()) != member.CompressedLength) {
      throw InvalidDataError(
          fmt::format("Normal CAS compressed length mismatch for {}: expected={}, actual={}.",
                      *member.ChunkHash, member.CompressedLength, bytes.size()));
    }
    slots[static_cast<std::size_t>(member.MemberIndex)] = std::move(bytes);
  }
  std::vector<std::span<const std::uint8_t>> views(slots.begin(), slots.end());
  return codec.Encode(views, layout);
}

}  // namespace kovra
