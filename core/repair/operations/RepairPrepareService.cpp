#include "core/repair/operations/RepairPrepareService.h"

#include <fmt/format.h>

#include <atomic>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "core/cas/ChunkFileLayout.h"
#include "core/common/AsciiText.h"
#include "core/common/BoundedChannel.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/SafeFs.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairDbSchema.h"
#include "core/repair/database/RepairGroupBatchEntry.h"
#include "core/repair/operations/RepairEstimateService.h"
#include "core/repair/operations/RepairGroupEncoder.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/stores/CompressedCasObjectStore.h"
#include "core/repair/stores/RawRepairShardStore.h"
#include "core/repair/stores/RepairLayout.h"
#include "core/save/InterruptedSaveRecovery.h"

namespace kovra {
namespace {

constexpr std::int64_t kPrepareGroupStep = 16;
// A batch of groups shares two file-system flushes and one repair.db transaction; the bounds
// keep the unflushed shard bytes, and the work a failure takes back, small.
constexpr std::size_t kBatchGroups = 64;
constexpr std::int64_t kBatchShardBytes = 64LL << 20;

// A group on its way from the encoder to the writer: its repair.db entry and the shards staged
// for it, which must have their names before the entry is written.
struct EncodedGroup {
  RepairGroupBatchEntry Entry;
  std::vector<RawRepairShardStore::StagedShard> Staged;
};

// Writes the groups of a new set, a batch at a time; on failure takes back what it added.
//
// Two stages: a worker encodes the groups in plan order and stages their shards, while the
// caller's thread names the staged shards of a whole batch and records the batch, so reading and
// XOR-ing the next groups overlaps the flushes and the transaction of the current ones. The
// channel between them bounds the shard bytes staged but not yet in a batch. A failing stage
// stops the other: the worker's failure stops the worker group, whose token the writer waits on;
// the writer's failure stops the group before it joins the worker.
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
      connection_.emplace(db_.Open(stop_));
      WriteGroups(setId);
      connection_.reset();
      RepairProgressReport::Send(progress_, RepairProgressStage::CreatingRepairSet,
                                 "completing RepairSet metadata");
      db_.CompleteRdpRepairSet(setId, plan_, UtcTicks::Now(), stop_);
    } catch (...) {
      RollBack(setId, std::current_exception());
    }
  }

 private:
  void WriteGroups(std::int64_t setId) {
    BoundedChannel<EncodedGroup> encoded(kBatchGroups, static_cast<std::size_t>(kBatchShardBytes));
    WorkerGroup workers("repair prepare", stop_);
    try {
      workers.Start([this, &encoded](std::stop_token stop) { EncodeGroups(encoded, stop); });
      while (auto group = encoded.Receive(workers.Token())) {
        AddToBatch(std::move(*group));
        if (batch_.size() >= kBatchGroups || batchShardBytes_ >= kBatchShardBytes) {
          WriteBatch(setId);
        }
      }
      WriteBatch(setId);
      workers.Join();
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      workers.RequestStop();
      try {
        workers.Join();
      } catch (...) {
        // The worker's failure is what stopped this thread's wait; report it, not the stop.
        if (IsCancellation(failure)) failure = std::current_exception();
      }
      while (auto left = encoded.TryReceive()) {
        shards_.DiscardStagedShards(left->Staged);
      }
      std::rethrow_exception(failure);
    }
  }

  // The encoding stage, on the worker: each group in plan order, a new one encoded and its shards
  // staged, a reused one passed on for linking. Completes the channel after the last group.
  void EncodeGroups(BoundedChannel<EncodedGroup>& encoded, std::stop_token stop) {
    RepairGroupEncoder encoder(objects_);
    for (const RdpRepairPlanGroup& group : plan_.Groups) {
      ThrowIfCancellationRequested(stop);
      Report(group.Reused ? "linking reused RDP groups" : "encoding RDP repair group");
      EncodedGroup item{{&group, std::nullopt, {}}, {}};
      std::size_t weight = 0;
      if (group.Reused) {
        if (!group.ExistingGroupId) {
          throw InvalidDataError("Reusable RDP group is missing ExistingGroupId.");
        }
        item.Entry.ExistingGroupId = group.ExistingGroupId;
      } else {
        try {
          const auto parity = encoder.Encode(group, stop);
          for (std::size_t i = 0; i < parity.size(); ++i) {
            item.Staged.push_back(shards_.StageShard(parity[i], stop));
            const auto& staged = item.Staged.back();
            item.Entry.Shards.push_back(
                {static_cast<std::int32_t>(i), staged.ShardHash, staged.ShardLength});
            weight += parity[i].size();
          }
        } catch (...) {
          shards_.DiscardStagedShards(item.Staged);
          throw;
        }
      }
      // Send takes the item even when it fails to deliver it; the temporaries of a group that
      // never reaches the writer are removed here.
      const std::vector<RawRepairShardStore::StagedShard> staged = item.Staged;
      bool delivered = false;
      try {
        delivered = encoded.Send(std::move(item), stop, weight);
      } catch (...) {
        shards_.DiscardStagedShards(staged);
        throw;
      }
      if (!delivered) {
        shards_.DiscardStagedShards(staged);
        return;
      }
    }
    encoded.Complete();
  }

  void AddToBatch(EncodedGroup group) {
    for (const RepairPreparedShard& shard : group.Entry.Shards)
      batchShardBytes_ += shard.ShardLength;
    staged_.insert(staged_.end(), std::make_move_iterator(group.Staged.begin()),
                   std::make_move_iterator(group.Staged.end()));
    batch_.push_back(std::move(group.Entry));
  }

  // Names the batch's shards durably, then records its groups in one transaction: no row ever
  // names a shard that is not on the disk.
  void WriteBatch(std::int64_t setId) {
    if (batch_.empty()) return;
    if (!staged_.empty()) {
      Report("storing RDP repair shards");
      shards_.PublishStagedShards(staged_);
      TakeCreatedShards();
      Report("saving RDP repair metadata");
    }
    const auto inserted =
        db_.WriteRdpGroupBatch(*connection_, setId, batch_, UtcTicks::Now(), stop_);
    insertedGroups_.insert(insertedGroups_.end(), inserted.begin(), inserted.end());
    const std::int64_t before = groupsDone_;
    std::int64_t bytes = 0;
    for (const RepairGroupBatchEntry& entry : batch_) bytes += entry.Group->RepairShardBytes;
    shardBytesDone_ += bytes;
    groupsDone_ += static_cast<std::int64_t>(batch_.size());
    batch_.clear();
    batchShardBytes_ = 0;
    if (groupsDone_ / kPrepareGroupStep != before / kPrepareGroupStep || groupsDone_ == plan_.GroupCount) {
      Report("writing RDP repair groups");
    }
  }

  // Moves the staged shards that got their name into the set of files this run created.
  void TakeCreatedShards() {
    for (const auto& shard : staged_) {
      if (shard.Created) {
        createdShards_.emplace(AsciiText::ToUpper(shard.ShardHash), shard.ShardHash);
      }
    }
    staged_.clear();
  }

  // Either stage may report; the numbers are those of the batches written so far.
  void Report(std::string_view message) {
    RepairProgressReport::Send(progress_, RepairProgressStage::WritingRepairGroups, message,
                               groupsDone_, plan_.GroupCount, shardBytesDone_,
                               plan_.RepairShardBytes);
  }

  static bool IsCancellation(const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  [[noreturn]] void RollBack(std::int64_t setId, std::exception_ptr failure) {
    connection_.reset();
    shards_.DiscardStagedShards(staged_);
    TakeCreatedShards();
    try {
      db_.DeleteRepairPrepareArtifactsAtomic(setId, insertedGroups_);
    } catch (...) {
      throw AggregateError("repair prepare failed and rollback failed.",
                           {failure, std::current_exception()});
    }
    // Only files this run wrote go; a shard that was stored before stays for whoever uses it.
    for (const auto& [upper, hash] : createdShards_) {
      if (const auto path = shards_.TryGetShardPath(hash)) {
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
  std::optional<SqliteConnection> connection_;  // one for every batch of this prepare
  // The writer's own state, except the two counters, which the encoder reads for its reports.
  std::vector<RepairGroupBatchEntry> batch_;
  std::vector<RawRepairShardStore::StagedShard> staged_;  // the current batch's new shards
  std::int64_t batchShardBytes_ = 0;
  std::vector<std::int64_t> insertedGroups_;
  std::map<std::string, std::string> createdShards_;  // upper-case hash -> hash
  std::atomic<std::int64_t> groupsDone_ = 0;
  std::atomic<std::int64_t> shardBytesDone_ = 0;
};

}  // namespace

RepairPrepareResult RepairPrepareService::Prepare(const RepairPrepareRequest& request,
                                                  IProgressSink<RepairProgress>* progress,
                                                  std::stop_token stop) {
  RepairEstimateService::ValidateRequest(request.WorkspaceRoot, request.Space, request.Selector);
  ThrowIfCancellationRequested(stop);
  RepairProgressReport::Send(progress, RepairProgressStage::Starting, "starting repair prepare");
  RepairLayout::Ensure(request.WorkspaceRoot);
  // Shards a killed prepare wrote but never named; the repository lock keeps every writer out.
  InterruptedSaveRecovery::SweepTemporaryObjects(
      ChunkFileLayout::ForShards(KovraPaths::GetRepairShardRoot(request.WorkspaceRoot)), stop);
  ThrowIfCancellationRequested(stop);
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
  RepairGroupEncoder encoder(store);
  const auto parity = encoder.Encode(group, stop);
  return {std::vector<std::uint8_t>(parity[0].begin(), parity[0].end()),
          std::vector<std::uint8_t>(parity[1].begin(), parity[1].end())};
}

}  // namespace kovra
