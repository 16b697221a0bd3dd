/*
 * Plans which parity groups will cover the chunks of a source. CreatePlan indexes the chunks by
 * upper-case id, takes over stored groups that still fit entirely, then sorts the remaining chunks
 * by compressed length and cuts them into runs of at most ten. Each run becomes a new group, with
 * its coding variant chosen by size, its layout by its longest member and its key built from both
 * and the member list. The totals are summed at the end over reused and new groups alike. Nothing
 * is written here, and progress reports are optional.
 */
#include "core/repair/operations/RdpRepairPlanner.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/repair/codec/RdpCodec.h"

namespace kovra {
namespace {

constexpr std::string_view kMatchingMessage = "matching reusable RDP groups";
// Reports come at each multiple of this and once at the end: 130 existing groups report 0, 64, 128
// and 130.
constexpr std::int64_t kExistingGroupReportEvery = 64;
constexpr std::int64_t kNewGroupReportEvery = 256;

// Chunk ids are compared ignoring case here, so both maps are keyed by the upper-case id.
using ChunkById = std::unordered_map<std::string, const RepairSourceChunk*>;
using CoveredIds = std::unordered_set<std::string>;

void Report(IProgressSink<RepairProgress>* progress, std::string_view message, std::int64_t current,
            std::int64_t total) {
  if (progress == nullptr) return;
  progress->Report(RepairProgress{RepairProgressStage::Planning, current, total, 0, 0,
                                  std::string(message), false});
}

// Decides on a group as a whole: one unfinished shard, or one member that is missing, already
// covered or of another length, rejects it. It only reads the covered ids, so CreatePlan must add
// the members of an accepted group before it tests the next one.
bool CanReuse(const RdpExistingGroup& existing, const ChunkById& chunks,
              const CoveredIds& covered) {
  if (existing.Group.Status != "complete") return false;
  // A group with fewer shard rows than parity slots could not give its full protection, so the
  // count must match exactly.
  if (existing.Shards.size() != static_cast<std::size_t>(existing.Group.ParitySlotCount)) {
    return false;
  }
  for (const auto& shard : existing.Shards) {
    if (shard.Status != "complete" || AsciiText::IsBlank(shard.ShardHash) ||
        shard.ShardLength <= 0) {
      return false;
    }
  }
  for (const auto& member : existing.Members) {
    // A virtual zero stands for no chunk, so there is nothing to look up in the source.
    if (member.IsVirtualZero) continue;
    if (!member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) return false;
    const std::string key = AsciiText::ToUpper(*member.ChunkHash);
    const auto found = chunks.find(key);
    // Rejecting covered chunks keeps two reused groups from sharing a chunk.
    if (found == chunks.end() || covered.contains(key)) return false;
    // Both lengths are part of the group's recorded layout, so the same id with another compressed
    // length does not count as a match.
    if (found->second->SourceChunkLength != member.SourceLength ||
        found->second->CompressedLength != member.CompressedLength) {
      return false;
    }
  }
  return true;
}

// Copies the stored figures instead of deriving them again. GroupKey is the row's digest here,
// whereas a new group carries the full key text, so the two kinds of plan group must not be
// compared by key.
RdpRepairPlanGroup ToReusedPlanGroup(const RdpExistingGroup& existing) {
  const RepairGroupRdpRow& row = existing.Group;
  RdpRepairPlanGroup group{row.GroupKey,
                           row.CodingKind,
                           row.DataSlotCount,
                           row.ParitySlotCount,
                           row.ActualDataCount,
                           row.VirtualZeroCount,
                           row.ShardSize,
                           row.SegmentSize,
                           row.SourceCasBytes,
                           row.PaddedDataBytes,
                           row.RepairShardBytes,
                           row.PaddingBytes,
                           true,
                           row.Id,
                           {}};
  // Sorts pointers, since the existing group is const and its members may come in any order. The
  // plan lists them by slot.
  std::vector<const RepairGroupMemberRow*> members;
  for (const auto& member : existing.Members) members.push_back(&member);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto* a, const auto* b) { return a->MemberIndex < b->MemberIndex; });
  for (const auto* member : members) {
    group.Members.push_back(RdpRepairPlanMember{member->MemberIndex, member->ChunkHash,
                                                member->SourceLength, member->CompressedLength,
                                                member->IsVirtualZero});
  }
  return group;
}

}  // namespace

RdpRepairPlan RdpRepairPlanner::CreatePlan(const RepairSourceChunkSet& source,
                                           const std::string& sourceFingerprint,
                                           std::span<const RdpExistingGroup> existingGroups,
                                           IProgressSink<RepairProgress>* progress) {
  // The map points into source.Chunks, so the source must stay unchanged while the plan is built.
  // Two ids that differ only in case count as the same chunk and are refused.
  ChunkById chunks;
  for (const auto& chunk : source.Chunks) {
    if (!chunks.emplace(AsciiText::ToUpper(chunk.SourceChunkHash), &chunk).second) {
      throw ArgumentError(
          fmt::format("The repair source lists chunk '{}' more than once.", chunk.SourceChunkHash),
          "source");
    }
  }
  CoveredIds covered;

  std::vector<RdpRepairPlanGroup> groups;
  const auto existingTotal = static_cast<std::int64_t>(existingGroups.size());
  Report(progress, kMatchingMessage, 0, existingTotal);
  std::vector<const RdpExistingGroup*> byId;
  for (const auto& existing : existingGroups) byId.push_back(&existing);
  // Ascending ids make the choice independent of the order of the input: when two usable groups
  // overlap, the one with the lower id is taken and the other is rejected.
  std::stable_sort(byId.begin(), byId.end(),
                   [](const auto* a, const auto* b) { return a->Group.Id < b->Group.Id; });
  std::int64_t visited = 0;
  for (const auto* existing : byId) {
    if (CanReuse(*existing, chunks, covered)) {
      groups.push_back(ToReusedPlanGroup(*existing));
      for (const auto& member : existing->Members) {
        if (!member.IsVirtualZero && member.ChunkHash && !AsciiText::IsBlank(*member.ChunkHash)) {
          covered.insert(AsciiText::ToUpper(*member.ChunkHash));
        }
      }
    }
    ++visited;
    if (visited % kExistingGroupReportEvery == 0 || visited == existingTotal) {
      Report(progress, kMatchingMessage, visited, existingTotal);
    }
  }

  const auto chunkCount = static_cast<std::int64_t>(source.Chunks.size());
  Report(progress, "partitioning new RDP groups", static_cast<std::int64_t>(covered.size()),
         chunkCount);
  // The map yields its entries in no fixed order. Sorting by length and then by the unique key
  // gives a total order, so equal input leads to equal groups. Chunks of similar length end up
  // together, which keeps the padding up to the longest member small.
  std::vector<std::pair<std::string, const RepairSourceChunk*>> uncovered;
  for (const auto& [key, chunk] : chunks) {
    if (!covered.contains(key)) uncovered.emplace_back(key, chunk);
  }
  std::sort(uncovered.begin(), uncovered.end(), [](const auto& a, const auto& b) {
    if (a.second->CompressedLength != b.second->CompressedLength) {
      return a.second->CompressedLength < b.second->CompressedLength;
    }
    return a.first < b.first;
  });
  std::vector<const RepairSourceChunk*> sorted;
  for (const auto& entry : uncovered) sorted.push_back(entry.second);

  const std::vector<std::int32_t> runs =
      PartitionActualCounts(static_cast<std::int64_t>(sorted.size()));
  // The runs add up to the number of sorted chunks, so the spans cover each one exactly once. For
  // 23 chunks they start at 0, 10 and 20 and hold 10, 10 and 3.
  std::size_t at = 0;
  for (std::size_t j = 0; j < runs.size(); ++j) {
    const auto size = static_cast<std::size_t>(runs[j]);
    groups.push_back(CreateNewPlanGroup(std::span(sorted).subspan(at, size)));
    at += size;
    const auto made = static_cast<std::int64_t>(j + 1);
    if (made % kNewGroupReportEvery == 0 || made == static_cast<std::int64_t>(runs.size())) {
      Report(progress, "creating new RDP group plan", made, static_cast<std::int64_t>(runs.size()));
    }
  }
  Report(progress, "finalizing RDP repair plan", static_cast<std::int64_t>(groups.size()),
         static_cast<std::int64_t>(groups.size()));

  RdpRepairPlan plan;
  plan.Snapshot = source.Snapshot;
  plan.SourceFingerprint = sourceFingerprint;
  plan.SourceChunkCount = chunkCount;
  plan.SourceTotalBytes = source.SourceTotalBytes;
  for (const auto& chunk : source.Chunks) plan.SourceCasPhysicalBytes += chunk.CompressedLength;
  for (const auto& group : groups) {
    plan.RepairShardBytes += group.RepairShardBytes;
    plan.PaddingBytes += group.PaddingBytes;
    // Counts only the space between the longest member and the shard size, in each data slot. With
    // a shard size of 4096, a longest member of 4000 and 6 slots this is 96 * 6 = 576 bytes.
    plan.SegmentPaddingBytes +=
        std::max<std::int64_t>(0, (group.ShardSize - group.MaxCompressedLength()) *
                                      static_cast<std::int64_t>(group.DataSlotCount));
    plan.ReusedGroupCount += group.Reused ? 1 : 0;
    plan.DataShardCount += group.ActualDataCount;
    plan.ParityShardCount += group.ParitySlotCount;
    plan.VirtualZeroCount += group.VirtualZeroCount;
  }
  // Must be read before the groups are moved into the plan below.
  plan.GroupCount = static_cast<std::int64_t>(groups.size());
  plan.NewGroupCount = plan.GroupCount - plan.ReusedGroupCount;
  plan.Groups = std::move(groups);
  return plan;
}

// Splits a count into group sizes of at most ten. 20 gives 10, 10 and 23 gives 10, 10, 3, while 21
// gives 10, 6, 5. A lone chunk still forms a group of one, since there is nothing to share with,
// and zero or less gives no groups.
std::vector<std::int32_t> RdpRepairPlanner::PartitionActualCounts(std::int64_t count) {
  if (count <= 0) return {};
  if (count <= 10) return {static_cast<std::int32_t>(count)};
  const std::int64_t rest = count % 10;
  // With a remainder of 1 one ten is held back, to be split together with the chunk left over: 11
  // starts with no tens, 21 with one.
  std::vector<std::int32_t> sizes(static_cast<std::size_t>(count / 10 - (rest == 1 ? 1 : 0)), 10);
  if (rest == 1) {
    // Never a group of one member: the last ten and the one left over become six and five.
    sizes.push_back(6);
    sizes.push_back(5);
  } else if (rest != 0) {
    sizes.push_back(static_cast<std::int32_t>(rest));
  }
  return sizes;
}

// Picks the smallest listed variant that takes the count: 3 and 4 give rdp_4_2, 7 to 10 give
// rdp_10_2. The upper end is not checked here; PartitionActualCounts makes no run above 10.
const RdpVariant& RdpRepairPlanner::VariantForActualCount(std::int32_t actualCount) {
  if (actualCount <= 0) {
    throw ArgumentOutOfRangeError(
        fmt::format("An RDP group needs at least one actual member, not {}.", actualCount),
        "actualCount");
  }
  if (actualCount <= 2) return RdpVariant::FromKind("rdp_2_2");
  if (actualCount <= 4) return RdpVariant::FromKind("rdp_4_2");
  if (actualCount <= 6) return RdpVariant::FromKind("rdp_6_2");
  return RdpVariant::FromKind("rdp_10_2");
}

// Places the members in the order given, so the caller's sorting decides the slots and with them
// the group key.
RdpRepairPlanGroup RdpRepairPlanner::CreateNewPlanGroup(
    std::span<const RepairSourceChunk* const> actualMembers) {
  if (actualMembers.empty()) {
    throw ArgumentError("RDP repair group must contain at least one actual member.",
                        "actualMembers");
  }
  const auto actualCount = static_cast<std::int32_t>(actualMembers.size());
  const RdpVariant& variant = VariantForActualCount(actualCount);
  const RdpCodec codec(variant);  // refuses a variant the codec could not encode

  // The longest member sets the layout for all slots, since every shard of a group has the same
  // size.
  std::int64_t longest = 0;
  std::int64_t sourceCasBytes = 0;
  for (const auto* chunk : actualMembers) {
    longest = std::max(longest, chunk->CompressedLength);
    sourceCasBytes += chunk->CompressedLength;
  }
  const RdpLayout layout = RdpLayout::Create(codec.Variant(), longest);

  RdpRepairPlanGroup group;
  // Real members fill the first slots and virtual zeros the rest. Five members with a
  // DataShardCount of 6 take slots 0 to 4, and slot 5 becomes a zero with no hash and no length.
  for (std::int32_t i = 0; i < variant.DataShardCount; ++i) {
    if (i < actualCount) {
      const auto* chunk = actualMembers[static_cast<std::size_t>(i)];
      group.Members.push_back(RdpRepairPlanMember{
          i, chunk->SourceChunkHash, chunk->SourceChunkLength, chunk->CompressedLength, false});
    } else {
      group.Members.push_back(RdpRepairPlanMember{i, std::nullopt, 0, 0, true});
    }
  }
  group.CodingKind = variant.Kind;
  group.DataSlotCount = variant.DataShardCount;
  group.ParitySlotCount = variant.ParityShardCount;
  group.ActualDataCount = actualCount;
  group.VirtualZeroCount = variant.DataShardCount - actualCount;
  group.ShardSize = layout.ShardSize;
  group.SegmentSize = layout.SegmentSize;
  group.SourceCasBytes = sourceCasBytes;
  // The cast makes the product 64-bit, so a large shard size does not overflow.
  group.PaddedDataBytes = static_cast<std::int64_t>(layout.ShardSize) * variant.DataShardCount;
  group.RepairShardBytes = static_cast<std::int64_t>(layout.ShardSize) * variant.ParityShardCount;
  // Covers both the fill behind short members and whole virtual zero slots. Six slots of 4096 are
  // 24576 bytes, so 20000 source bytes leave 4576 of padding.
  group.PaddingBytes = std::max<std::int64_t>(0, group.PaddedDataBytes - sourceCasBytes);
  // Needs the finished member list, virtual zeros included.
  group.GroupKey = BuildGroupKey(variant.Kind, layout, group.Members);
  group.Reused = false;
  return group;
}

// Joins the variant, the sizes and each slot into one text, so a change in any of them gives
// another key. With sizes 4096 and 512, a chunk AB of lengths 100 and 60 and one zero, the key is
// snapshot_local_rdp_repair_v1|1|rdp_2_2|4096|512|0:AB:100:60|1:zero. Hashes go in with their case
// unchanged.
std::string RdpRepairPlanner::BuildGroupKey(const std::string& codingKind, const RdpLayout& layout,
                                            std::span<const RdpRepairPlanMember> members) {
  std::vector<const RdpRepairPlanMember*> ordered;
  for (const auto& member : members) ordered.push_back(&member);
  // Orders by slot, so the key does not depend on how the caller lists the members.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->MemberIndex < b->MemberIndex; });
  std::string key = fmt::format("snapshot_local_rdp_repair_v1|1|{}|{}|{}", codingKind,
                                layout.ShardSize, layout.SegmentSize);
  for (const auto* member : ordered) {
    if (member->IsVirtualZero) {
      key += fmt::format("|{}:zero", member->MemberIndex);
    } else {
      key += fmt::format("|{}:{}:{}:{}", member->MemberIndex, member->ChunkHash.value_or(""),
                         member->SourceLength, member->CompressedLength);
    }
  }
  return key;
}

}  // namespace kovra
