#include "core/repair/operations/RdpRepairPlanner.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/repair/codec/RepairGroupKeyDigest.h"
#include "support/ChildProcess.h"
#include "support/RecordingSink.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::StrEq;
using testing::ThrowsMessage;

// A chunk id of 64 hexadecimal digits made from a number.
std::string ChunkId(int n) { return fmt::format("{:064X}", n); }

RepairSourceChunk Chunk(std::string id, std::int64_t compressed, std::int32_t raw = 1000) {
  return RepairSourceChunk{std::move(id), raw, "a/b.txt", "a", ".txt", compressed};
}

RepairSourceChunkSet Source(std::vector<RepairSourceChunk> chunks) {
  std::int64_t total = 0;
  for (const auto& chunk : chunks) total += chunk.SourceChunkLength;
  return RepairSourceChunkSet{RepairSnapshotRef{3, "main", "20260101T000000Z-x"},
                              std::move(chunks), total};
}

RepairSourceChunkSet NumberedSource(int count) {
  std::vector<RepairSourceChunk> chunks;
  for (int i = 0; i < count; ++i) chunks.push_back(Chunk(ChunkId(0xABC00 + i), 100 + i));
  return Source(std::move(chunks));
}

using RecordingSink = test::RecordingSink<RepairProgress>;

// The planner's reports as "<message> <current>/<total>"; every one is a planning step that is
// not final.
std::vector<std::string> PlanningLines(const RecordingSink& sink) {
  std::vector<std::string> lines;
  for (const RepairProgress& value : sink.values) {
    lines.push_back(fmt::format("{} {}/{}", value.Message.value_or(""), value.Current, value.Total));
    EXPECT_EQ(value.Stage, RepairProgressStage::Planning);
    EXPECT_FALSE(value.IsFinal);
  }
  return lines;
}

// An existing complete group made from a plan of `chunks`, stored as repair.db would read it.
RdpExistingGroup StoredGroup(std::int64_t id, const std::vector<RepairSourceChunk>& chunks) {
  std::vector<const RepairSourceChunk*> run;
  for (const auto& chunk : chunks) run.push_back(&chunk);
  const RdpRepairPlanGroup planned = RdpRepairPlanner::CreateNewPlanGroup(run);
  RdpExistingGroup existing;
  existing.Group = RepairGroupRdpRow{id,
                                     RepairGroupKeyDigest::ComputeHex(planned.GroupKey),
                                     planned.CodingKind,
                                     planned.DataSlotCount,
                                     planned.ParitySlotCount,
                                     planned.ActualDataCount,
                                     planned.VirtualZeroCount,
                                     planned.ShardSize,
                                     planned.SegmentSize,
                                     planned.SourceCasBytes,
                                     planned.PaddedDataBytes,
                                     planned.RepairShardBytes,
                                     planned.PaddingBytes,
                                     "complete",
                                     "2026-01-01T00:00:00.0000000Z"};
  // Stored in reverse to show that reuse restores slot order.
  for (auto it = planned.Members.rbegin(); it != planned.Members.rend(); ++it) {
    existing.Members.push_back(RepairGroupMemberRow{id * 100 + it->MemberIndex, id,
                                                    it->MemberIndex, it->ChunkHash,
                                                    it->SourceLength, it->CompressedLength,
                                                    it->IsVirtualZero});
  }
  for (int s = 0; s < planned.ParitySlotCount; ++s) {
    existing.Shards.push_back(RepairShardRow{id * 10 + s, id, s, ChunkId(9000 + s),
                                             planned.ShardSize, "complete"});
  }
  return existing;
}

std::vector<std::int32_t> GroupSizes(const RdpRepairPlan& plan) {
  std::vector<std::int32_t> sizes;
  for (const auto& group : plan.Groups) sizes.push_back(group.ActualDataCount);
  return sizes;
}

TEST(RdpRepairPlannerTest, PartitionsIntoRunsOfTenWithoutAGroupOfOne) {
  struct Row {
    std::int64_t n;
    std::vector<std::int32_t> sizes;
  };
  const std::vector<Row> rows = {
      {-1, {}},          {0, {}},           {1, {1}},          {7, {7}},
      {10, {10}},        {11, {6, 5}},      {12, {10, 2}},     {19, {10, 9}},
      {20, {10, 10}},    {21, {10, 6, 5}},  {31, {10, 10, 6, 5}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RdpRepairPlanner::PartitionActualCounts(row.n), row.sizes) << row.n;
  }
}

TEST(RdpRepairPlannerTest, ChoosesTheSmallestVariantThatHoldsTheMembers) {
  const char* expected[] = {"rdp_2_2", "rdp_2_2", "rdp_4_2", "rdp_4_2", "rdp_6_2",
                            "rdp_6_2", "rdp_10_2", "rdp_10_2", "rdp_10_2", "rdp_10_2"};
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(RdpRepairPlanner::VariantForActualCount(n).Kind, expected[n - 1]) << n;
  }
  EXPECT_THROW(RdpRepairPlanner::VariantForActualCount(0), ArgumentOutOfRangeError);
  EXPECT_THAT([] { RdpRepairPlanner::CreateNewPlanGroup({}); },
              ThrowsMessage<ArgumentError>(
                  StrEq("RDP repair group must contain at least one actual member.")));
}

TEST(RdpRepairPlannerTest, EmptySourceGivesAnEmptyPlan) {
  RecordingSink sink;
  const auto plan = RdpRepairPlanner::CreatePlan(Source({}), "FP", {}, &sink);
  EXPECT_TRUE(plan.Groups.empty());
  EXPECT_EQ(plan.SourceFingerprint, "FP");
  EXPECT_EQ(plan.Snapshot.Seq, 3);
  for (std::int64_t total : {plan.SourceChunkCount, plan.SourceTotalBytes,
                             plan.SourceCasPhysicalBytes, plan.RepairShardBytes, plan.PaddingBytes,
                             plan.SegmentPaddingBytes, plan.GroupCount, plan.ReusedGroupCount,
                             plan.NewGroupCount, plan.DataShardCount, plan.ParityShardCount,
                             plan.VirtualZeroCount}) {
    EXPECT_EQ(total, 0);
  }
  EXPECT_THAT(PlanningLines(sink), ElementsAre("matching reusable RDP groups 0/0",
                                               "partitioning new RDP groups 0/0",
                                               "finalizing RDP repair plan 0/0"));
}

TEST(RdpRepairPlannerTest, OneChunkGivesTheDocumentedGroupAndKey) {
  const std::string h = ChunkId(0xABC);
  const auto plan = RdpRepairPlanner::CreatePlan(Source({Chunk(h, 60, 100)}), "FP", {}, nullptr);
  ASSERT_EQ(plan.Groups.size(), 1u);
  const auto& group = plan.Groups[0];
  EXPECT_EQ(group.GroupKey, "snapshot_local_rdp_repair_v1|1|rdp_2_2|60|30|0:" + h +
                                ":100:60|1:zero");
  EXPECT_EQ(group.CodingKind, "rdp_2_2");
  EXPECT_EQ(group.ShardSize, 60);
  EXPECT_EQ(group.SegmentSize, 30);
  EXPECT_EQ(group.SourceCasBytes, 60);
  EXPECT_EQ(group.PaddedDataBytes, 120);
  EXPECT_EQ(group.RepairShardBytes, 120);
  EXPECT_EQ(group.PaddingBytes, 60);
  EXPECT_EQ(group.VirtualZeroCount, 1);
  EXPECT_FALSE(group.Reused);
  EXPECT_FALSE(group.ExistingGroupId.has_value());
  EXPECT_EQ(group.Members[1], (RdpRepairPlanMember{1, std::nullopt, 0, 0, true}));
  EXPECT_EQ(plan.SegmentPaddingBytes, 0);
  EXPECT_EQ(plan.DataShardCount, 1);
  EXPECT_EQ(plan.ParityShardCount, 2);
  EXPECT_EQ(plan.SourceTotalBytes, 100);
  EXPECT_EQ(plan.SourceCasPhysicalBytes, 60);
}

// repair.db keeps the key as its SHA-256; the system's sha256sum must agree byte for byte.
TEST(RdpRepairPlannerTest, GroupKeyDigestEqualsSha256sumOfTheKeyText) {
  const auto plan = RdpRepairPlanner::CreatePlan(NumberedSource(3), "FP", {}, nullptr);
  const std::string key = plan.Groups.at(0).GroupKey;
  test::ProcessOptions options;
  options.input = key;
  const auto result = test::RunProcess({"/bin/sh", "-c", "sha256sum"}, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string expected = result.out.substr(0, 64);
  for (auto& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(RepairGroupKeyDigest::ComputeHex(key), expected);
  EXPECT_THAT([] { RepairGroupKeyDigest::Compute(" "); },
              ThrowsMessage<ArgumentError>(StrEq("Group key must not be null or empty.")));
}

TEST(RdpRepairPlannerTest, CutsUncoveredChunksIntoVariantsByCount) {
  {
    const auto plan = RdpRepairPlanner::CreatePlan(NumberedSource(11), "FP", {}, nullptr);
    EXPECT_THAT(GroupSizes(plan), ElementsAre(6, 5));
    EXPECT_EQ(plan.Groups[0].CodingKind, "rdp_6_2");
    EXPECT_EQ(plan.Groups[1].CodingKind, "rdp_6_2");
    EXPECT_EQ(plan.Groups[1].VirtualZeroCount, 1);
    EXPECT_EQ(plan.Rdp6_2GroupCount(), 2);
    EXPECT_EQ(plan.VirtualZeroCount, 1);
  }
  {
    const auto plan = RdpRepairPlanner::CreatePlan(NumberedSource(12), "FP", {}, nullptr);
    EXPECT_THAT(GroupSizes(plan), ElementsAre(10, 2));
    EXPECT_EQ(plan.Rdp10_2GroupCount(), 1);
    EXPECT_EQ(plan.Rdp2_2GroupCount(), 1);
    EXPECT_EQ(plan.NewGroupCount, 2);
    EXPECT_EQ(plan.ParityShardCount, 4);
  }
  {
    const auto plan = RdpRepairPlanner::CreatePlan(NumberedSource(3), "FP", {}, nullptr);
    ASSERT_EQ(plan.Groups.size(), 1u);
    EXPECT_EQ(plan.Groups[0].CodingKind, "rdp_4_2");
    EXPECT_EQ(plan.Rdp4_2GroupCount(), 1);
    EXPECT_TRUE(plan.Groups[0].GroupKey.ends_with("|3:zero"));
    // Longest member 102 bytes, w = 3: shards of 102; the padding of four slots of 102 bytes.
    EXPECT_EQ(plan.Groups[0].ShardSize, 102);
    EXPECT_EQ(plan.SegmentPaddingBytes, 0);
    EXPECT_EQ(plan.PaddingBytes, 4 * 102 - (100 + 101 + 102));
  }
}

TEST(RdpRepairPlannerTest, OrdersMembersByCompressedSizeThenIdIgnoringCase) {
  const std::string lowerA = "a" + ChunkId(1).substr(1);
  const std::string upperB = "B" + ChunkId(1).substr(1);
  const auto plan = RdpRepairPlanner::CreatePlan(
      Source({Chunk(ChunkId(5), 5), Chunk(upperB, 3), Chunk(ChunkId(1), 1), Chunk(lowerA, 3)}),
      "FP", {}, nullptr);
  ASSERT_EQ(plan.Groups.size(), 1u);
  std::vector<std::string> order;
  for (const auto& member : plan.Groups[0].Members) order.push_back(member.ChunkHash.value_or("-"));
  EXPECT_THAT(order, ElementsAre(ChunkId(1), lowerA, upperB, ChunkId(5)));
  // Segment padding: (shard - longest member) per slot; longest 5, w = 3, shard 6.
  EXPECT_EQ(plan.SegmentPaddingBytes, (6 - 5) * 4);
}

TEST(RdpRepairPlannerTest, ReusesOnlyIntactCompleteGroupsThatMatchTheSource) {
  const auto source = NumberedSource(4);
  const std::vector<RepairSourceChunk> firstTwo(source.Chunks.begin(), source.Chunks.begin() + 2);

  struct Case {
    const char* name;
    void (*spoil)(RdpExistingGroup&);
    bool reused;
  };
  const std::vector<Case> cases = {
      {"intact", [](RdpExistingGroup&) {}, true},
      {"building", [](RdpExistingGroup& g) { g.Group.Status = "building"; }, false},
      {"shard row missing", [](RdpExistingGroup& g) { g.Shards.pop_back(); }, false},
      {"shard of length 0", [](RdpExistingGroup& g) { g.Shards[1].ShardLength = 0; }, false},
      {"shard incomplete", [](RdpExistingGroup& g) { g.Shards[0].Status = "building"; }, false},
      {"blank shard hash", [](RdpExistingGroup& g) { g.Shards[0].ShardHash = ' '; }, false},
      {"other compression",
       [](RdpExistingGroup& g) {
         for (auto& m : g.Members) m.CompressedLength += m.IsVirtualZero ? 0 : 1;
       },
       false},
      {"other raw length",
       [](RdpExistingGroup& g) {
         for (auto& m : g.Members) m.SourceLength += m.IsVirtualZero ? 0 : 1;
       },
       false},
      {"chunk not in source",
       [](RdpExistingGroup& g) { g.Members.back().ChunkHash = ChunkId(77); }, false},
      {"member without id",
       [](RdpExistingGroup& g) { g.Members.back().ChunkHash.reset(); }, false},
      {"lower-case member id",
       [](RdpExistingGroup& g) {
         for (auto& m : g.Members) {
           if (m.ChunkHash) m.ChunkHash = AsciiText::ToLower(*m.ChunkHash);
         }
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RdpExistingGroup existing = StoredGroup(7, firstTwo);
    c.spoil(existing);
    const std::vector<RdpExistingGroup> groups = {existing};
    RecordingSink sink;
    const auto plan = RdpRepairPlanner::CreatePlan(source, "FP", groups, &sink);
    EXPECT_EQ(plan.ReusedGroupCount, c.reused ? 1 : 0);
    if (c.reused) {
      const auto& reused = plan.Groups[0];
      EXPECT_TRUE(reused.Reused);
      EXPECT_EQ(reused.ExistingGroupId, 7);
      EXPECT_EQ(reused.GroupKey, existing.Group.GroupKey);
      EXPECT_EQ(reused.Members[0].MemberIndex, 0);
      EXPECT_EQ(reused.Members[1].MemberIndex, 1);
      EXPECT_THAT(GroupSizes(plan), ElementsAre(2, 2));
      EXPECT_THAT(PlanningLines(sink), ElementsAre("matching reusable RDP groups 0/1",
                                                   "matching reusable RDP groups 1/1",
                                                   "partitioning new RDP groups 2/4",
                                                   "creating new RDP group plan 1/1",
                                                   "finalizing RDP repair plan 2/2"));
    } else {
      EXPECT_THAT(GroupSizes(plan), ElementsAre(4));
    }
  }
}

TEST(RdpRepairPlannerTest, TheLowerRowIdWinsAChunkTwoGroupsShare) {
  const auto source = NumberedSource(3);
  const std::vector<RepairSourceChunk> a(source.Chunks.begin(), source.Chunks.begin() + 2);
  const std::vector<RepairSourceChunk> b(source.Chunks.begin() + 1, source.Chunks.end());
  const std::vector<RdpExistingGroup> groups = {StoredGroup(9, b), StoredGroup(4, a)};
  const auto plan = RdpRepairPlanner::CreatePlan(source, "FP", groups, nullptr);
  ASSERT_EQ(plan.Groups.size(), 2u);
  EXPECT_EQ(plan.Groups[0].ExistingGroupId, 4);
  EXPECT_FALSE(plan.Groups[1].Reused);
  EXPECT_EQ(plan.Groups[1].Members[0].ChunkHash, source.Chunks[2].SourceChunkHash);
  EXPECT_EQ(plan.ReusedGroupCount, 1);
  EXPECT_EQ(plan.NewGroupCount, 1);
  EXPECT_EQ(plan.DataShardCount, 3);
}

TEST(RdpRepairPlannerTest, ReportsProgressEvery64ExistingAnd256NewGroups) {
  // 130 existing groups of which none matches, then 2570 chunks in 257 new groups.
  std::vector<RdpExistingGroup> groups;
  const std::vector<RepairSourceChunk> foreign = {Chunk(ChunkId(999999), 5)};
  for (int id = 1; id <= 130; ++id) groups.push_back(StoredGroup(id, foreign));
  RecordingSink sink;
  RdpRepairPlanner::CreatePlan(NumberedSource(2570), "FP", groups, &sink);
  EXPECT_THAT(PlanningLines(sink), ElementsAreArray({
                              "matching reusable RDP groups 0/130",
                              "matching reusable RDP groups 64/130",
                              "matching reusable RDP groups 128/130",
                              "matching reusable RDP groups 130/130",
                              "partitioning new RDP groups 0/2570",
                              "creating new RDP group plan 256/257",
                              "creating new RDP group plan 257/257",
                              "finalizing RDP repair plan 257/257",
                          }));
}

TEST(RdpRepairPlannerTest, RefusesAChunkListedTwiceIgnoringCase) {
  const std::string id = "ab" + ChunkId(0).substr(2);
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_THROW(
      RdpRepairPlanner::CreatePlan(Source({Chunk(id, 1), Chunk(upper, 1)}), "FP", {}, nullptr),
      ArgumentError);
}

}  // namespace
}  // namespace kovra
