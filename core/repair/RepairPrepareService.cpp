/*
 * Prepares the repair data of one snapshot: it checks the source, plans groups of chunks, encodes
 * two parity shards for each new group and records the result in repair.db. Prepare drives the
 * flow and returns early when a complete set with the same fingerprint exists. Otherwise it
 * inserts a set row and hands its id to SetWriter, which collects groups into batches, publishes
 * their shard files and then writes their rows. SetWriter remembers the files and groups it added,
 * so a failure in any batch or in the completing step can be undone before the error is rethrown.
 */
#include "core/repair/RepairPrepareService.h"

#include <fmt/format.h>

#include <map>
#include <optional>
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
#include "core/repair/RepairGroupBatchEntry.h"
#include "core/repair/RepairLayout.h"
#include "core/repair/RepairProgressReport.h"

namespace kovra {
namespace {

constexpr std::int64_t kGroupStep = 16;
// A batch of groups shares two file-system flushes and one repair.db transaction; the bounds
// keep the unflushed shard bytes, and the work a failure takes back, small.
constexpr std::size_t kBatchGroups = 64;
constexpr std::int64_t kBatchShardBytes = 64LL << 20;

// Writes the groups of a new set, a batch at a time; on failure takes back what it added.
class SetWriter {
 public:
  // The database and the plan are held by reference, so both must outlive the writer, and the plan
  // must not change while batches are pending.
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

  // Runs the batches and then completes the set. Completion sits inside the same try block, so a
  // failure there also takes back the batches that were already written. RollBack does not return,
  // so a normal return means the set was completed.
  void Write(std::int64_t setId) {
    try {
      connection_.emplace(db_.Open(stop_));
      for (const RdpRepairPlanGroup& group : plan_.Groups) {
        AddGroup(group);
        // Tested after a group is added, so a batch can pass the byte bound by the shards of its
        // last group. Reused groups add no bytes and are limited by the group count alone.
        if (batch_.size() >= kBatchGroups || batchShardBytes_ >= kBatchShardBytes) {
          WriteBatch(setId);
        }
      }
      // Writes the last, partly filled batch; when the loop ended exactly on a full one, this
      // returns at once.
      WriteBatch(setId);
      connection_.reset();
      RepairProgressReport::Send(progress_, RepairProgressStage::CreatingRepairSet,
                                 "completing RepairSet metadata");
      db_.CompleteRdpRepairSet(setId, plan_, UtcTicks::Now(), stop_);
    } catch (...) {
      RollBack(setId, std::current_exception());
    }
  }

 private:
  // Encodes a new group and stages its shards, or queues a reused group for linking.
  void AddGroup(const RdpRepairPlanGroup& group) {
    ThrowIfCancellationRequested(stop_);
    Report(group.Reused ? "linking reused RDP groups" : "encoding RDP repair group");
    // The entry points into the plan instead of copying the group.
    RepairGroupBatchEntry entry{&group, std::nullopt, {}};
    if (group.Reused) {
      if (!group.ExistingGroupId) {
        throw InvalidDataError("Reusable RDP group is missing ExistingGroupId.");
      }
      entry.ExistingGroupId = group.ExistingGroupId;
    } else {
      const auto parity = RepairPrepareService::EncodeGroup(group, objects_, stop_);
      for (std::size_t i = 0; i < parity.size(); ++i) {
        staged_.push_back(shards_.StageShard(parity[i], stop_));
        // This reference is used only until the next push_back, which may move the vector's
        // elements.
        const auto& staged = staged_.back();
        entry.Shards.push_back(
            {static_cast<std::int32_t>(i), staged.ShardHash, staged.ShardLength});
        batchShardBytes_ += static_cast<std::int64_t>(parity[i].size());
      }
    }
    batch_.push_back(std::move(entry));
  }

  // Names the batch's shards durably, then records its groups in one transaction: no row ever
  // names a shard that is not on the disk.
  void WriteBatch(std::int64_t setId) {
    if (batch_.empty()) return;
    if (!staged_.empty()) {
      Report("storing RDP repair shards");
      RawRepairShardStore::PublishStagedShards(staged_);
      // Must follow publishing, because it reads which shards were created. It also comes before
      // the database write, so that RollBack can find these files if that write throws.
      TakeCreatedShards();
      Report("saving RDP repair metadata");
    }
    const auto inserted =
        db_.WriteRdpGroupBatch(*connection_, setId, batch_, UtcTicks::Now(), stop_);
    // The ids are kept across batches, since a later failure has to remove the groups of earlier
    // batches too.
    insertedGroups_.insert(insertedGroups_.end(), inserted.begin(), inserted.end());
    const std::int64_t before = groupsDone_;
    for (const RepairGroupBatchEntry& entry : batch_) {
      ++groupsDone_;
      shardBytesDone_ += entry.Group->RepairShardBytes;
    }
    batch_.clear();
    batchShardBytes_ = 0;
    // The count grows by whole batches and can jump over a multiple of 16, so the quotients are
    // compared instead of testing a remainder. Going from 10 to 20 groups changes the quotient
    // from 0 to 1 and reports; going from 64 to 70 leaves it at 4 and reports only if 70 is the
    // total.
    if (groupsDone_ / kGroupStep != before / kGroupStep || groupsDone_ == plan_.GroupCount) {
      Report("writing RDP repair groups");
    }
  }

  // Moves the staged shards that got their name into the set of files this run created.
  void TakeCreatedShards() {
    for (const auto& shard : staged_) {
      if (shard.Created) {
        // Keyed by the upper-case hash, so spellings that differ only in case count as one created
        // shard.
        createdShards_.emplace(AsciiText::ToUpper(shard.ShardHash), shard.ShardHash);
      }
    }
    staged_.clear();
  }

  // The counters advance only when a batch has been written, so messages sent while a batch is
  // being encoded repeat the totals of the batch before.
  void Report(std::string_view message) {
    RepairProgressReport::Send(progress_, RepairProgressStage::WritingRepairGroups, message,
                               groupsDone_, plan_.GroupCount, shardBytesDone_,
                               plan_.RepairShardBytes);
  }

  // Undoes the run and rethrows `failure`. Rows are deleted before files, so that no remaining row
  // names a file removed here. If deleting the rows fails, the published files stay and both
  // errors are thrown together.
  [[noreturn]] void RollBack(std::int64_t setId, std::exception_ptr failure) {
    connection_.reset();
    // When publishing itself threw, `staged_` still holds the batch. Whatever already got its name
    // is then picked up by TakeCreatedShards and deleted below.
    RawRepairShardStore::DiscardStagedShards(staged_);
    TakeCreatedShards();
    try {
      // No stop token is passed, so a cancelled prepare can still be undone.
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
  std::optional<SqliteConnection> connection_;  // one for every batch of this prepare
  std::vector<RepairGroupBatchEntry> batch_;
  std::vector<RawRepairShardStore::StagedShard> staged_;  // the current batch's new shards
  std::int64_t batchShardBytes_ = 0;
  std::vector<std::int64_t> insertedGroups_;
  std::map<std::string, std::string> createdShards_;  // upper-case hash -> hash
  std::int64_t groupsDone_ = 0;
  std::int64_t shardBytesDone_ = 0;
};

}  // namespace

RepairPrepareResult RepairPrepareService::Prepare(const RepairPrepareRequest& request,
                                                  IProgressSink<RepairProgress>* progress,
                                                  std::stop_token stop) {
  // The request is checked before the layout is ensured and repair.db is opened for creation.
  RepairEstimateService::ValidateRequest(request.WorkspaceRoot, request.Space, request.Selector);
  ThrowIfCancellationRequested(stop);
  RepairProgressReport::Send(progress, RepairProgressStage::Starting, "starting repair prepare");
  RepairLayout::Ensure(request.WorkspaceRoot);
  RepairDb db(request.WorkspaceRoot, RepairDbOpenMode::CreateReadWrite);
  RepairDbSchema::Ensure(db.DbPath());

  RepairEstimateResult checked =
      RepairEstimateService::CheckSource(request.WorkspaceRoot, request.Space, request.Selector,
                                         request.MaxDegreeOfParallelism, progress, stop);
  // A source with missing or corrupted chunks ends here, before planning and before a set row is
  // inserted. The sink gets its closing report first, then the caller gets the counts in the
  // exception.
  if (!checked.CleanCheck.IsClean()) {
    RepairProgressReport::Send(progress, RepairProgressStage::Completed,
                               "source snapshot is not clean", 0, 0, 0, 0, true);
    throw InvalidOperationError(
        fmt::format("source snapshot is not clean. missing chunks: {}, corrupted chunks: {}",
                    checked.CleanCheck.MissingChunks, checked.CleanCheck.CorruptedChunks));
  }
  RepairEstimateService::PlanCleanSource(request.WorkspaceRoot, checked, progress, stop);
  // Refers into `checked`, so both return paths below read their counts from it before they move
  // `checked.Plan` into the result.
  const RdpRepairPlan& plan = checked.Plan;

  RepairPrepareResult result;
  result.Snapshot = checked.Snapshot;
  result.CleanCheck = checked.CleanCheck;
  result.ReusedGroupCount = plan.ReusedGroupCount;
  result.GroupCount = plan.GroupCount;
  // The lookup uses the space, the snapshot id and the plan's fingerprint together. On a match no
  // group is encoded and no set is inserted, and the shard totals come from the stored row instead
  // of the plan.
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
  // The set row comes first because each batch is written under its id.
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

// Loads the members' chunk files as stored, places each in the slot given by its MemberIndex and
// encodes the slots into two parity shards. The coding variant fixes the number of slots, while
// the segment and shard sizes come from the plan.
std::array<std::vector<std::uint8_t>, 2> RepairPrepareService::EncodeGroup(
    const RdpRepairPlanGroup& group, const CompressedCasObjectStore& store, std::stop_token stop) {
  const RdpVariant& variant = RdpVariant::FromKind(group.CodingKind);
  const RdpCodec codec(variant);
  const RdpLayout layout{variant.SegmentCount, group.SegmentSize, group.ShardSize};
  std::vector<std::vector<std::uint8_t>> slots(static_cast<std::size_t>(variant.DataShardCount));
  for (const RdpRepairPlanMember& member : group.Members) {
    ThrowIfCancellationRequested(stop);
    // A virtual or hashless member loads nothing. Its slot stays empty, and the codec receives a
    // zero-length view at that position.
    if (member.IsVirtualZero || !member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) {
      continue;
    }
    // The index is used to address `slots` below, so it must lie in 0 to DataShardCount - 1.
    if (member.MemberIndex < 0 || member.MemberIndex >= variant.DataShardCount) {
      throw InvalidDataError(fmt::format("RDP group member index {} is outside the {} data slots.",
                                         member.MemberIndex, variant.DataShardCount));
    }
    auto bytes = store.LoadCompressedObject(*member.ChunkHash, stop);
    // The plan was made with the recorded length, so a stored object of another size stops the
    // encoding instead of producing parity that does not match the plan.
    if (static_cast<std::int64_t>(bytes.size()) != member.CompressedLength) {
      throw InvalidDataError(
          fmt::format("Normal CAS compressed length mismatch for {}: expected={}, actual={}.",
                      *member.ChunkHash, member.CompressedLength, bytes.size()));
    }
    slots[static_cast<std::size_t>(member.MemberIndex)] = std::move(bytes);
  }
  // The views only point into `slots`, which therefore has to stay alive and unchanged until
  // Encode returns.
  std::vector<std::span<const std::uint8_t>> views(slots.begin(), slots.end());
  return codec.Encode(views, layout);
}

}  // namespace kovra
