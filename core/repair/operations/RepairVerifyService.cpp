#include "core/repair/operations/RepairVerifyService.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/repair/codec/RepairSourceFingerprint.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/operations/RepairChunkIdSet.h"
#include "core/repair/operations/RepairEstimateService.h"
#include "core/repair/operations/RepairNormalCasInspector.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/operations/RepairSnapshotResolver.h"
#include "core/repair/operations/RepairSourceChunkEnumerator.h"
#include "core/repair/stores/CompressedCasObjectStore.h"
#include "core/repair/stores/RawRepairShardStore.h"

namespace kovra {
namespace {

constexpr std::int64_t kVerifyLengthStep = 256;
constexpr std::int64_t kCoverageStep = 1024;
constexpr std::int64_t kVerifyGroupStep = 32;
constexpr std::string_view kVerifyComplete = "complete";

// A group linked to the set, read once: the row (absent when the link points nowhere), its
// members in index order and its shard rows in index order.
struct LinkedGroup {
  std::int64_t Id = 0;
  std::optional<RepairGroupRdpRow> Row;
  std::vector<RepairGroupMemberRow> Members;
  std::vector<RepairShardRow> Shards;
};

// A source chunk with what the store and the repair data say about its file.
struct MeasuredChunk {
  const RepairSourceChunk* Chunk = nullptr;
  std::optional<std::int64_t> StoredLength;    // absent when the file is missing
  std::optional<std::int64_t> RecordedLength;  // from the first member that holds the chunk
  std::optional<RepairNormalCasChunkCheck> Damage;  // the file is missing or does not match its id

  // An intact file whose bytes are not the bytes the parity was computed over.
  bool LengthDiffers() const {
    return !Damage && StoredLength && RecordedLength && *RecordedLength != *StoredLength;
  }
  // The length the repair data should agree with: the recorded one where the file is damaged.
  std::int64_t ExpectedLength() const {
    if ((Damage || LengthDiffers()) && RecordedLength) return *RecordedLength;
    return StoredLength.value_or(0);
  }
};

class VerifyRun {
 public:
  VerifyRun(const RepairVerifyRequest& request, IProgressSink<RepairProgress>* sink,
            std::stop_token stop)
      : request_(request), sink_(sink), stop_(std::move(stop)) {}

  RepairVerifyResult Run() {
    Report(RepairProgressStage::Starting, "starting repair verify");
    const std::string manifestPath = KovraPaths::GetManifestDbPath(request_.WorkspaceRoot);
    if (!DurableFiles::Exists(manifestPath)) {
      throw FileNotFoundError(
          fmt::format("ManifestDB not found. Missing file: '{}'.", manifestPath));
    }
    ManifestDbReader reader(manifestPath);
    Report(RepairProgressStage::ResolvingSnapshot, "resolving snapshot");
    const RepairSnapshotRef snapshot = RepairSnapshotResolver::Resolve(
        reader, request_.WorkspaceRoot, request_.Space, request_.Selector, stop_);
    Report(RepairProgressStage::CheckingRepairMetadata, "selecting RepairSet");
    if (!RepairDb::Exists(request_.WorkspaceRoot)) return NotFound();
    const RepairDb db(request_.WorkspaceRoot, RepairDbOpenMode::ExistingReadOnly);
    const auto set = db.FindLatestCompleteRepairSet(snapshot.Space, snapshot.SnapshotId, stop_);
    if (!set) return NotFound();
    set_ = &*set;

    Report(RepairProgressStage::EnumeratingSourceChunks, "enumerating source chunks");
    source_ = RepairSourceChunkEnumerator::Enumerate(reader, snapshot, sink_, stop_);
    Measure();
    Inspect();
    const auto links = db.ListRepairSetGroups(set->Id, stop_);
    LoadGroups(db, links);

    CheckSet();
    CheckCoverage(db.ListRepairSetChunks(set->Id, stop_));
    CheckChunkStore();
    CheckGroups(links.size());
    JudgeDamagedChunks();

    const auto checked = checkedGroups_;
    const auto linkCount = static_cast<std::int64_t>(links.size());
    const bool ok = issues_.empty() && damaged_.empty();
    Report(RepairProgressStage::Completed,
           ok ? "repair verify complete" : "repair verify found issues", checked, linkCount, true);
    return {*set, ok, std::move(issues_), std::move(damaged_)};
  }

 private:
  RepairVerifyResult NotFound() {
    Report(RepairProgressStage::Completed, "RepairSet not found", 0, 0, true);
    return {std::nullopt, false, {}, {}};
  }

  // The length of every chunk file as stored; a missing file is noted, not an error.
  void Measure() {
    const CompressedCasObjectStore store(request_.WorkspaceRoot);
    const auto total = static_cast<std::int64_t>(source_.Chunks.size());
    Report(RepairProgressStage::Planning, "loading compressed CAS lengths", 0, total);
    std::int64_t done = 0;
    for (const RepairSourceChunk& chunk : source_.Chunks) {
      ThrowIfCancellationRequested(stop_);
      MeasuredChunk measured{&chunk, std::nullopt, std::nullopt, std::nullopt};
      try {
        measured.StoredLength = store.GetCompressedObjectLength(chunk.SourceChunkHash);
      } catch (const FileNotFoundError&) {
        // A missing chunk file is what verify reports; it is no reason to stop.
      } catch (const DirectoryNotFoundError&) {
        // As above: the file's folder is gone with it.
      }
      chunks_.emplace(AsciiText::ToUpper(chunk.SourceChunkHash), measured);
      ++done;
      if (done % kVerifyLengthStep == 0 || done == total) {
        Report(RepairProgressStage::Planning, "loading compressed CAS lengths", done, total);
      }
    }
  }

  // Every chunk file read back and checked against its id: a file damaged at its old length is
  // found only so.
  void Inspect() {
    const RepairNormalCasInspector inspector(KovraPaths::GetCasStoreRoot(request_.WorkspaceRoot));
    for (RepairNormalCasChunkCheck& check : inspector.Inspect(source_.Chunks, sink_, stop_)) {
      if (!check.IsDamaged()) continue;
      MeasuredChunk& measured = chunks_.at(AsciiText::ToUpper(check.SourceChunk.SourceChunkHash));
      measured.Damage = std::move(check);
    }
  }

  void LoadGroups(const RepairDb& db, const std::vector<RepairSetGroupRow>& links) {
    for (const RepairSetGroupRow& link : links) {
      ThrowIfCancellationRequested(stop_);
      LinkedGroup group{link.GroupId, db.GetRdpGroupById(link.GroupId, stop_), {}, {}};
      if (group.Row) {
        group.Members = db.ListRdpGroupMembers(link.GroupId, stop_);
        group.Shards = db.ListRepairShardsByGroup(link.GroupId, stop_);
        for (const RepairGroupMemberRow& member : group.Members) {
          if (member.IsVirtualZero || !member.ChunkHash) continue;
          const auto found = chunks_.find(AsciiText::ToUpper(*member.ChunkHash));
          if (found != chunks_.end() && !found->second.RecordedLength) {
            found->second.RecordedLength = member.CompressedLength;
          }
        }
      }
      groups_.push_back(std::move(group));
    }
  }

  void CheckSet() {
    Report(RepairProgressStage::CheckingRepairMetadata, "checking RDP repair metadata");
    const RepairSetRow& set = *set_;
    const std::int64_t id = set.Id;
    if (set.Status != kVerifyComplete) {
      Issue("RepairSet {} status is '{}', expected 'complete'.", id, set.Status);
    }
    if (set.StrategyId != "snapshot_local_repair_v1") {
      Issue("RepairSet {} strategy mismatch: {}.", id, set.StrategyId);
    }
    if (set.AlgorithmId != "snapshot_local_rdp_repair_v1") {
      Issue("RepairSet {} algorithm mismatch: {}.", id, set.AlgorithmId);
    }
    if (set.AlgorithmVersion != 1) {
      Issue("RepairSet {} algorithm version mismatch: {}.", id, set.AlgorithmVersion);
    }
    if (!AsciiText::EqualsIgnoreCase(set.SourceFingerprint,
                                     RepairSourceFingerprint::Compute(source_))) {
      Issue("RepairSet {} source fingerprint mismatch.", id);
    }
    const auto chunkCount = static_cast<std::int64_t>(source_.Chunks.size());
    if (set.SourceChunkCount != chunkCount) {
      Issue("RepairSet {} source_chunk_count mismatch: stored={}, actual={}.", id,
            set.SourceChunkCount, chunkCount);
    }
    if (set.SourceTotalBytes != source_.SourceTotalBytes) {
      Issue("RepairSet {} source_total_bytes mismatch: stored={}, actual={}.", id,
            set.SourceTotalBytes, source_.SourceTotalBytes);
    }
    std::int64_t physical = 0;
    for (const auto& [key, chunk] : chunks_) physical += chunk.ExpectedLength();
    if (set.SourceCasPhysicalBytes != physical) {
      Issue("RepairSet {} source_cas_physical_bytes mismatch: stored={}, actual={}.", id,
            set.SourceCasPhysicalBytes, physical);
    }
  }

  void CheckCoverage(const std::vector<RepairSetChunkRow>& rows) {
    const std::int64_t id = set_->Id;
    const auto rowCount = static_cast<std::int64_t>(rows.size());
    const auto chunkCount = static_cast<std::int64_t>(source_.Chunks.size());
    if (rowCount != chunkCount) {
      Issue("RepairSet {} covered chunk count mismatch: stored={}, source={}.", id, rowCount,
            chunkCount);
    }
    RepairChunkIdSet covered;
    std::int64_t done = 0;
    for (const RepairSetChunkRow& row : rows) {
      coveringGroup_.emplace(AsciiText::ToUpper(row.ChunkHash), row.GroupId);
      if (!covered.Insert(row.ChunkHash)) {
        Issue("RepairSet {} has duplicate covered chunk: {}.", id, row.ChunkHash);
      }
      if (!IsSourceChunk(row.ChunkHash)) {
        Issue("RepairSet {} covers chunk not in source snapshot: {}.", id, row.ChunkHash);
      }
      if (++done % kCoverageStep == 0 || done == rowCount) {
        Report(RepairProgressStage::CheckingRepairMetadata, "checking RepairSet chunk coverage",
               done, rowCount);
      }
    }
    done = 0;
    for (const RepairSourceChunk& chunk : source_.Chunks) {
      if (!covered.Contains(chunk.SourceChunkHash)) {
        Issue("RepairSet {} does not cover source chunk: {}.", id, chunk.SourceChunkHash);
      }
      if (++done % kCoverageStep == 0 || done == chunkCount) {
        Report(RepairProgressStage::CheckingRepairMetadata, "checking source chunk coverage", done,
               chunkCount);
      }
    }
  }

  // Damage of the chunk store itself, which is what a repair run is for, is listed apart from the
  // faults of the repair data. An intact chunk file that is no longer the file the parity covers
  // is a fault of the repair data: a run has nothing to rebuild there.
  void CheckChunkStore() {
    for (const RepairSourceChunk& chunk : source_.Chunks) {
      const MeasuredChunk& measured = chunks_.at(AsciiText::ToUpper(chunk.SourceChunkHash));
      if (measured.Damage) {
        damaged_.push_back({chunk.SourceChunkHash, measured.Damage->State,
                            measured.Damage->Reason.value_or(""), false});
      } else if (measured.LengthDiffers()) {
        Issue("Normal CAS chunk {} length differs from the repair data: recorded={}, actual={}.",
              chunk.SourceChunkHash, *measured.RecordedLength, *measured.StoredLength);
      }
    }
  }

  void CheckGroups(std::size_t linkCount) {
    const std::int64_t id = set_->Id;
    const auto links = static_cast<std::int64_t>(linkCount);
    if (set_->GroupCount != links) {
      Issue("RepairSet {} group_count mismatch: stored={}, actual={}.", id, set_->GroupCount,
            links);
    }
    Report(RepairProgressStage::CheckingRepairCasChunks, "checking repair shards", 0, links);
    const RawRepairShardStore shards(request_.WorkspaceRoot);
    std::int64_t shardBytes = 0, paddingBytes = 0, dataShards = 0, parityShards = 0,
                 virtualZeros = 0;
    for (const LinkedGroup& group : groups_) {
      ThrowIfCancellationRequested(stop_);
      if (!group.Row) {
        Issue("RepairSet {} references missing RepairGroup {}.", id, group.Id);
        continue;
      }
      CheckGroup(group, shards);
      const RepairGroupRdpRow& row = *group.Row;
      shardBytes += row.RepairShardBytes;
      paddingBytes += row.PaddingBytes;
      dataShards += row.ActualDataCount;
      parityShards += row.ParitySlotCount;
      virtualZeros += row.VirtualZeroCount;
      ++checkedGroups_;
      if (checkedGroups_ % kVerifyGroupStep == 0 || checkedGroups_ == links) {
        Report(RepairProgressStage::CheckingRepairCasChunks, "checking repair shards",
               checkedGroups_, links);
      }
    }
    const auto total = [&](const char* field, std::int64_t stored, std::int64_t sum) {
      if (stored != sum) {
        Issue("RepairSet {} {} mismatch: stored={}, actual={}.", id, field, stored, sum);
      }
    };
    total("repair_shard_bytes", set_->RepairShardBytes, shardBytes);
    total("padding_bytes", set_->PaddingBytes, paddingBytes);
    total("data_shard_count", set_->DataShardCount, dataShards);
    total("parity_shard_count", set_->ParityShardCount, parityShards);
    total("virtual_zero_count", set_->VirtualZeroCount, virtualZeros);
  }

  void CheckGroup(const LinkedGroup& group, const RawRepairShardStore& shards) {
    const RepairGroupRdpRow& row = *group.Row;
    const std::int64_t id = row.Id;
    if (row.Status != kVerifyComplete) {
      Issue("RepairGroup {} status is '{}', expected 'complete'.", id, row.Status);
    }
    if (row.ParitySlotCount != 2) {
      Issue("RepairGroup {} has invalid parity_slot_count {}.", id, row.ParitySlotCount);
    }
    if (row.ShardSize < 1 || row.SegmentSize < 1) {
      Issue("RepairGroup {} has invalid shard/segment size.", id);
    }
    if (static_cast<std::int64_t>(group.Members.size()) != row.DataSlotCount) {
      Issue("RepairGroup {} member count mismatch: stored slots={}, actual={}.", id,
            row.DataSlotCount, group.Members.size());
    }
    std::int32_t real = 0, virtualZero = 0;
    std::int64_t casBytes = 0;
    for (const RepairGroupMemberRow& member : group.Members) {
      const std::int32_t index = member.MemberIndex;
      if (index < 0 || index >= row.DataSlotCount) {
        Issue("RepairGroup {} member_index out of range: {}.", id, index);
      }
      if (member.IsVirtualZero) {
        ++virtualZero;
        if (member.ChunkHash && !AsciiText::IsBlank(*member.ChunkHash)) {
          Issue("RepairGroup {} virtual-zero member {} has chunk_hash.", id, index);
        }
        continue;
      }
      ++real;
      if (!member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) {
        Issue("RepairGroup {} member {} is missing chunk_hash.", id, index);
        continue;
      }
      const std::string& hash = *member.ChunkHash;
      const auto found = chunks_.find(AsciiText::ToUpper(hash));
      if (found == chunks_.end()) {
        Issue("RepairGroup {} member chunk is not in source snapshot: {}.", id, hash);
        continue;
      }
      const MeasuredChunk& chunk = found->second;
      if (member.SourceLength != chunk.Chunk->SourceChunkLength) {
        Issue("RepairGroup {} member {} source_length mismatch.", id, hash);
      }
      if (member.CompressedLength != chunk.ExpectedLength()) {
        Issue("RepairGroup {} member {} compressed_length mismatch.", id, hash);
      }
      casBytes += member.CompressedLength;
    }
    if (row.ActualDataCount != real) {
      Issue("RepairGroup {} actual_data_count mismatch: stored={}, actual={}.", id,
            row.ActualDataCount, real);
    }
    if (row.VirtualZeroCount != virtualZero) {
      Issue("RepairGroup {} virtual_zero_count mismatch: stored={}, actual={}.", id,
            row.VirtualZeroCount, virtualZero);
    }
    if (row.SourceCasBytes != casBytes) {
      Issue("RepairGroup {} source_cas_bytes mismatch: stored={}, actual={}.", id,
            row.SourceCasBytes, casBytes);
    }
    if (static_cast<std::int64_t>(group.Shards.size()) != row.ParitySlotCount) {
      Issue("RepairGroup {} parity shard count mismatch: stored slots={}, actual={}.", id,
            row.ParitySlotCount, group.Shards.size());
    }
    // A row missing from the group is a parity shard lost as surely as a deleted file.
    std::int64_t lostShards = std::max<std::int64_t>(
        0, row.ParitySlotCount - static_cast<std::int64_t>(group.Shards.size()));
    for (const RepairShardRow& shard : group.Shards) {
      if (!CheckShard(shard, shards)) ++lostShards;
    }
    lostShards_[id] = lostShards;
  }

  // Whether a repair run can use the shard: a complete row, and a file of the recorded length
  // whose bytes hash to the name it is stored under.
  bool CheckShard(const RepairShardRow& shard, const RawRepairShardStore& shards) {
    bool usable = true;
    if (shard.Status != kVerifyComplete) {
      Issue("RepairShard {} status is '{}', expected 'complete'.", shard.Id, shard.Status);
      usable = false;
    }
    if (!shards.ShardExists(shard.ShardHash)) {
      Issue("Repair shard missing: {}.", shard.ShardHash);
      return false;
    }
    const std::int64_t length = shards.GetShardLength(shard.ShardHash);
    if (length != shard.ShardLength) {
      Issue("Repair shard {} length mismatch: stored={}, actual={}.", shard.ShardHash,
            shard.ShardLength, length);
      return false;
    }
    std::string computed;
    try {
      computed = ShardContentHash(shard.ShardHash, shards);
    } catch (const OperationCanceledError&) {
      throw;
    } catch (const std::exception& failure) {
      Issue("Repair shard {} could not be read: {}", shard.ShardHash, failure.what());
      return false;
    }
    if (!AsciiText::EqualsIgnoreCase(computed, shard.ShardHash)) {
      Issue("Repair shard {} content mismatch: computed={}.", shard.ShardHash, computed);
      return false;
    }
    return usable;
  }

  // The hash of a shard file's bytes; a file shared by several groups is read once.
  std::string ShardContentHash(const std::string& shardHash, const RawRepairShardStore& shards) {
    const std::string key = AsciiText::ToUpper(shardHash);
    if (const auto found = shardContentHashes_.find(key); found != shardContentHashes_.end()) {
      return found->second;
    }
    Blake3HashCalculator::Blake3IncrementalHasher hasher;
    hasher.Append(shards.LoadShard(shardHash, stop_));
    return shardContentHashes_.emplace(key, hasher.FinalizeHexAndReset()).first->second;
  }

  // A damaged chunk file can be rebuilt when the set covers it and its group has lost no more
  // member files and parity shards than the group's parity shards cover.
  void JudgeDamagedChunks() {
    std::unordered_map<std::int64_t, std::int64_t> lostMembers;
    for (const RepairVerifyDamagedChunk& chunk : damaged_) {
      const auto group = coveringGroup_.find(AsciiText::ToUpper(chunk.ChunkHash));
      if (group != coveringGroup_.end()) ++lostMembers[group->second];
    }
    for (RepairVerifyDamagedChunk& chunk : damaged_) {
      const auto group = coveringGroup_.find(AsciiText::ToUpper(chunk.ChunkHash));
      if (group == coveringGroup_.end()) continue;
      const auto linked = std::find_if(groups_.begin(), groups_.end(), [&](const LinkedGroup& g) {
        return g.Id == group->second && g.Row;
      });
      if (linked == groups_.end()) continue;
      const auto lostShards = lostShards_.find(group->second);
      const std::int64_t lost =
          lostMembers[group->second] + (lostShards == lostShards_.end() ? 0 : lostShards->second);
      chunk.Rebuildable = lost <= linked->Row->ParitySlotCount;
    }
  }

  bool IsSourceChunk(std::string_view hash) const {
    return chunks_.contains(AsciiText::ToUpper(hash));
  }

  template <typename... Args>
  void Issue(fmt::format_string<Args...> format, Args&&... args) {
    issues_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  void Report(RepairProgressStage stage, std::string_view message, std::int64_t current = 0,
              std::int64_t total = 0, bool isFinal = false) {
    RepairProgressReport::Send(sink_, stage, message, current, total, 0, 0, isFinal);
  }

  const RepairVerifyRequest& request_;
  IProgressSink<RepairProgress>* sink_;
  std::stop_token stop_;
  const RepairSetRow* set_ = nullptr;
  RepairSourceChunkSet source_;
  std::unordered_map<std::string, MeasuredChunk> chunks_;  // by upper-case chunk id
  std::vector<LinkedGroup> groups_;
  std::vector<std::string> issues_;
  std::vector<RepairVerifyDamagedChunk> damaged_;
  std::unordered_map<std::string, std::int64_t> coveringGroup_;  // upper-case chunk id -> group
  std::unordered_map<std::int64_t, std::int64_t> lostShards_;    // group -> unusable shards
  std::unordered_map<std::string, std::string> shardContentHashes_;  // by upper-case name
  std::int64_t checkedGroups_ = 0;
};

}  // namespace

RepairVerifyResult RepairVerifyService::Verify(const RepairVerifyRequest& request,
                                               IProgressSink<RepairProgress>* progress,
                                               std::stop_token stop) {
  RepairEstimateService::ValidateRequest(request.WorkspaceRoot, request.Space, request.Selector);
  ThrowIfCancellationRequested(stop);
  return VerifyRun(request, progress, std::move(stop)).Run();
}

}  // namespace kovra
