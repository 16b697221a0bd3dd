#include "core/repair/database/RepairDb.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/repair/codec/RepairGroupKeyDigest.h"
#include "core/repair/database/RepairDbSchema.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::TempDir;

std::string Hash(int n) { return fmt::format("{:064X}", n); }

const std::int64_t kTime = UtcTicks::FromUnixMilliseconds(1'735'787'045'678);  // 2025-01-02

// A group of `real` chunk members (ids Hash(firstChunk + i)) padded with `zeros` virtual zeros.
RdpRepairPlanGroup Group(const std::string& key, int firstChunk, int real, int zeros) {
  RdpRepairPlanGroup group;
  group.GroupKey = key;
  group.CodingKind = real + zeros == 10 ? "rdp_10_2" : "rdp_4_2";
  group.DataSlotCount = real + zeros;
  group.ParitySlotCount = 2;
  group.ActualDataCount = real;
  group.VirtualZeroCount = zeros;
  group.ShardSize = 512;
  group.SegmentSize = 128;
  group.SourceCasBytes = 300;
  group.PaddedDataBytes = 512 * (real + zeros);
  group.RepairShardBytes = 1024;
  group.PaddingBytes = 512 * (real + zeros) - 300;
  for (int i = 0; i < real + zeros; ++i) {
    RdpRepairPlanMember member;
    member.MemberIndex = i;
    if (i < real) {
      member.ChunkHash = Hash(firstChunk + i);
      member.SourceLength = 1000 + i;
      member.CompressedLength = 400 + i;
    } else {
      member.IsVirtualZero = true;
    }
    group.Members.push_back(member);
  }
  return group;
}

std::vector<RepairPreparedShard> Shards(int seed) {
  return {{0, Hash(0x1000 + seed), 512}, {1, Hash(0x2000 + seed), 512}};
}

class RepairDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RepairDbSchema::Ensure(RepairDb(dir_.Str(), RepairDbOpenMode::CreateReadWrite).DbPath());
  }

  std::int64_t NewSet(const std::string& space, const std::string& snapshot,
                      const std::string& fingerprint = Hash(0xF00)) {
    return db_.InsertRdpRepairSetBuilding({1, space, snapshot}, fingerprint, 7, 7000, 2800, kTime);
  }
  void Complete(std::int64_t setId) {
    RdpRepairPlan plan;
    plan.RepairShardBytes = 1024;
    plan.PaddingBytes = 10;
    plan.SegmentPaddingBytes = 3;
    plan.GroupCount = 1;
    plan.DataShardCount = 7;
    plan.ParityShardCount = 2;
    plan.VirtualZeroCount = 3;
    db_.CompleteRdpRepairSet(setId, plan, kTime + 1);
  }
  std::int64_t Count(const std::string& table) const {
    return *db_.Open().QueryInt64("SELECT count(*) FROM " + table + ";");
  }

  TempDir dir_;
  RepairDb db_{dir_.Str(), RepairDbOpenMode::CreateReadWrite};
};

TEST_F(RepairDbTest, APreparedSetReadsBackAsWritten) {
  const std::int64_t setId = NewSet("main", "20250102T030405678Z_a");
  const auto group = Group("key-a", 1, 7, 3);
  const std::int64_t groupId = db_.InsertRdpGroupComplete(group, Shards(1), kTime);
  db_.LinkRepairSetGroupWithChunks(setId, groupId, group.Members);
  db_.LinkRepairSetGroupWithChunks(setId, groupId, group.Members);
  Complete(setId);

  EXPECT_EQ(Count("RepairGroupMember"), 10);
  EXPECT_EQ(Count("RepairSetGroup"), 1);
  EXPECT_EQ(Count("RepairSetChunk"), 7);

  const auto set = db_.FindLatestCompleteRepairSet("main", "20250102T030405678Z_a");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->Id, setId);
  EXPECT_EQ(set->SourceFingerprint, Hash(0xF00));
  EXPECT_EQ(set->SourceChunkCount, 7);
  EXPECT_EQ(set->SourceCasPhysicalBytes, 2800);
  EXPECT_EQ(set->RepairShardBytes, 1024);
  EXPECT_EQ(set->SegmentPaddingBytes, 3);
  EXPECT_EQ(set->VirtualZeroCount, 3);
  EXPECT_EQ(set->SourceVerifiedAt, "2025-01-02T03:04:05.6780000Z");
  EXPECT_EQ(set->CreatedAt, set->SourceVerifiedAt);
  EXPECT_EQ(set->CompletedAt, "2025-01-02T03:04:05.6780001Z");
  EXPECT_EQ(set->SourceState, "clean");
  EXPECT_EQ(set->StrategyId, "snapshot_local_repair_v1");
  EXPECT_EQ(set->AlgorithmId, "snapshot_local_rdp_repair_v1");
  EXPECT_EQ(set->AlgorithmVersion, 1);
  EXPECT_EQ(set->ChunkerId, "rdp_shard_v1");
  EXPECT_EQ(set->Status, "complete");
  EXPECT_EQ(db_.FindCompleteRepairSetByFingerprint("main", "20250102T030405678Z_a",
                                                   AsciiText::ToLower(Hash(0xF00))),
            set);
  EXPECT_FALSE(db_.FindCompleteRepairSetByFingerprint("main", "20250102T030405678Z_a", Hash(1)));

  const auto stored = db_.GetRdpGroupById(groupId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->GroupKey, RepairGroupKeyDigest::ComputeHex("key-a"));
  EXPECT_EQ(stored->Status, "complete");
  EXPECT_EQ(stored->PaddingBytes, group.PaddingBytes);
  EXPECT_EQ(db_.ListCompleteRdpGroups(), std::vector<RepairGroupRdpRow>{*stored});
  EXPECT_FALSE(db_.GetRdpGroupById(groupId + 1));

  const auto members = db_.ListRdpGroupMembers(groupId);
  ASSERT_EQ(members.size(), 10u);
  EXPECT_EQ(members[2].ChunkHash, Hash(3));
  EXPECT_EQ(members[2].SourceLength, 1002);
  EXPECT_EQ(members[2].CompressedLength, 402);
  EXPECT_FALSE(members[8].ChunkHash);
  EXPECT_TRUE(members[8].IsVirtualZero);
  const auto shards = db_.ListRepairShardsByGroup(groupId);
  ASSERT_EQ(shards.size(), 2u);
  EXPECT_EQ(shards[1].ShardHash, Hash(0x2001));
  EXPECT_EQ(shards[1].Status, "complete");
  EXPECT_EQ(db_.ListAllRepairShards(), shards);

  const auto chunks = db_.ListRepairSetChunks(setId);
  ASSERT_EQ(chunks.size(), 7u);
  EXPECT_EQ(chunks.front(), (RepairSetChunkRow{setId, Hash(1), groupId, 0}));
  EXPECT_EQ(db_.FindRdpSetChunk(setId, AsciiText::ToLower(Hash(4))),
            (RepairSetChunkRow{setId, Hash(4), groupId, 3}));
  EXPECT_FALSE(db_.FindRdpSetChunk(setId, Hash(99)));
  EXPECT_EQ(db_.ListRepairSetGroups(setId), (std::vector<RepairSetGroupRow>{{setId, groupId}}));
  EXPECT_EQ(db_.ListAllRdpGroupIds(), std::vector<std::int64_t>{groupId});
}

TEST_F(RepairDbTest, SummariesListEverySetOfTheScopeInOrder) {
  const std::int64_t older = NewSet("main", "20250101T000000000Z_a");
  const std::int64_t newer = NewSet("main", "20250102T000000000Z_b");
  const std::int64_t sameSnapshot = NewSet("main", "20250102T000000000Z_b", Hash(2));
  const std::int64_t other = NewSet("docs", "20250103T000000000Z_c");
  Complete(older);

  const auto ids = [](const std::vector<RepairSetSummary>& summaries) {
    std::vector<std::int64_t> result;
    for (const auto& s : summaries) result.push_back(s.Id);
    return result;
  };
  EXPECT_EQ(ids(db_.ListRepairSetSummaries(std::nullopt)),
            (std::vector<std::int64_t>{other, newer, sameSnapshot, older}));
  EXPECT_EQ(ids(db_.ListRepairSetSummaries(" ")), ids(db_.ListRepairSetSummaries(std::nullopt)));
  EXPECT_EQ(ids(db_.ListRepairSetSummaries("main")),
            (std::vector<std::int64_t>{newer, sameSnapshot, older}));
  EXPECT_TRUE(db_.ListRepairSetSummaries("Main").empty());

  const auto building = db_.ListRepairSetSummaries("docs").front();
  EXPECT_EQ(building.Status, "building");
  EXPECT_FALSE(building.CompletedAt);
  EXPECT_EQ(building.RepairShardBytes, 0);
  const auto complete = db_.ListRepairSetSummaries("main").back();
  EXPECT_EQ(complete.TapeCount, 0);
  EXPECT_EQ(complete.SkippedChunkCount, 0);
  EXPECT_EQ(complete.RawRepairBytes, 1024);
  EXPECT_EQ(complete.StoredRepairBytes, 1024);
}

TEST_F(RepairDbTest, OnlyOneCompleteSetPerSourceAndBuildingSetsAreNeverFound) {
  const std::int64_t first = NewSet("main", "s1");
  Complete(first);
  const std::int64_t building = NewSet("main", "s1");
  EXPECT_EQ(db_.FindLatestCompleteRepairSet("main", "s1")->Id, first);
  EXPECT_THROW(Complete(building), SqliteError);
  EXPECT_EQ(db_.ListRepairSetSummaries("main").back().Status, "building");

  const std::int64_t otherFingerprint = NewSet("main", "s1", Hash(3));
  Complete(otherFingerprint);
  EXPECT_EQ(db_.FindLatestCompleteRepairSet("main", "s1")->Id, otherFingerprint);
}

TEST_F(RepairDbTest, WritesThatMustChangeOneRowOrBeWholeFailCleanly) {
  // Completing a set that is not there changes nothing and says so.
  EXPECT_THROW(Complete(42), InvalidOperationError);

  // A duplicate shard index fails the group after its first shard: nothing of it stays.
  auto shards = Shards(1);
  shards[1].ShardIndex = 0;
  EXPECT_THROW(db_.InsertRdpGroupComplete(Group("key-a", 1, 2, 2), shards, kTime), SqliteError);
  for (const std::string table : {"RepairGroup", "RepairGroupMember", "RepairShard"}) {
    EXPECT_EQ(Count(table), 0) << table;
  }

  // A group key stored before is refused whole.
  db_.InsertRdpGroupComplete(Group("key-a", 1, 2, 2), Shards(1), kTime);
  EXPECT_THROW(db_.InsertRdpGroupComplete(Group("key-a", 5, 2, 2), Shards(2), kTime), SqliteError);
  EXPECT_EQ(Count("RepairGroup"), 1);
  EXPECT_EQ(Count("RepairGroupMember"), 4);

  struct Row {
    std::string hash;
    std::string message;
  };
  for (const Row& row : {Row{"", "Hash must not be null or empty."},
                         Row{"abc", "Hash must be hex: sourceFingerprint"},
                         Row{"zz", "Hash must be hex: sourceFingerprint"}}) {
    try {
      NewSet("main", "s", row.hash);
      ADD_FAILURE() << row.hash;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), row.message);
      EXPECT_EQ(e.ParamName(), "sourceFingerprint");
    }
  }
  auto badMember = Group("key-b", 1, 2, 2);
  badMember.Members[1].ChunkHash = "not hex";
  EXPECT_THROW(db_.InsertRdpGroupComplete(badMember, Shards(3), kTime), ArgumentError);
  EXPECT_THROW(db_.FindRdpSetChunk(1, "xyz"), ArgumentError);
  EXPECT_EQ(Count("RepairGroup"), 1);
  EXPECT_EQ(Count("RepairSet"), 0);
}

TEST_F(RepairDbTest, LinkingAChunkAgainRepointsIt) {
  const std::int64_t setId = NewSet("main", "s1");
  const auto a = Group("key-a", 1, 2, 2);
  const auto b = Group("key-b", 2, 2, 2);  // shares chunk Hash(2) with a
  const std::int64_t groupA = db_.InsertRdpGroupComplete(a, Shards(1), kTime);
  const std::int64_t groupB = db_.InsertRdpGroupComplete(b, Shards(2), kTime);
  db_.LinkRepairSetGroupWithChunks(setId, groupA, a.Members);
  db_.LinkRepairSetGroupWithChunks(setId, groupB, b.Members);
  EXPECT_EQ(db_.FindRdpSetChunk(setId, Hash(2)), (RepairSetChunkRow{setId, Hash(2), groupB, 0}));
  EXPECT_EQ(Count("RepairSetChunk"), 3);
  EXPECT_EQ(Count("RepairSetGroup"), 2);
}

TEST_F(RepairDbTest, DeletionCountsDistinctIdsAndNormalizesAnEmptyDatabase) {
  std::vector<std::int64_t> sets;
  for (int i = 0; i < 5; ++i) sets.push_back(NewSet("main", fmt::format("s{}", i)));
  db_.InsertRdpGroupComplete(Group("first", 1, 2, 2), Shards(0), kTime);
  const auto unused = Group("unused", 1, 2, 2);
  EXPECT_EQ(db_.InsertRdpGroupComplete(unused, Shards(1), kTime), 2);
  db_.InsertRunLogsAtomic(std::vector<RepairRunLogEntry>{
      {sets[0], "s0", Hash(1), 10, "missing", "repaired", "  ", kTime}});

  const std::int64_t some[] = {5, 3, 5, 99};
  const std::int64_t none[] = {0};
  EXPECT_EQ(db_.DeleteRepairSetsAndGroupsAtomic(some, std::span<const std::int64_t>(none, 0), true),
            (RepairDb::DeleteResult{2, 0, false}));
  EXPECT_EQ(Count("RepairSet"), 3);
  EXPECT_EQ(Count("RepairGroup"), 2);

  EXPECT_EQ(db_.DeleteRepairPrepareArtifactsAtomic(sets[0], {}),
            (RepairDb::DeleteResult{1, 0, false}));
  const std::int64_t rest[] = {sets[1], sets[3]};
  EXPECT_EQ(db_.DeleteRepairSetsAndGroupsAtomic(rest, std::span<const std::int64_t>(), true),
            (RepairDb::DeleteResult{2, 0, true}));
  for (const std::string table :
       {"RepairSet", "RepairGroup", "RepairGroupMember", "RepairShard", "RepairRunLog"}) {
    EXPECT_EQ(Count(table), 0) << table;
  }
  EXPECT_EQ(NewSet("main", "again"), 1);
  EXPECT_EQ(db_.InsertRdpGroupComplete(unused, Shards(1), kTime), 1);
}

TEST_F(RepairDbTest, RunLogsAreStoredWholeAndAnEmptyListOpensNothing) {
  const std::int64_t setId = NewSet("main", "s1");
  db_.InsertRunLogsAtomic(std::vector<RepairRunLogEntry>{
      {setId, "s1", AsciiText::ToLower(Hash(1)), 10, "missing", "repaired", "  ", kTime},
      {setId, "s1", Hash(2), 20, "corrupted", "failed", "parity shard missing", kTime}});
  auto connection = db_.Open();
  auto rows = connection.Prepare(
      "SELECT hex(source_chunk_hash), reason IS NULL, repaired_at FROM RepairRunLog ORDER BY id;");
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.GetText(0), Hash(1));
  EXPECT_EQ(rows.GetInt64(1), 1);
  EXPECT_EQ(rows.GetText(2), "2025-01-02T03:04:05.6780000Z");
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.GetInt64(1), 0);

  EXPECT_THROW(db_.InsertRunLogsAtomic(std::vector<RepairRunLogEntry>{
                   {setId, "s1", Hash(3), 1, "missing", "repaired", std::nullopt, kTime},
                   {setId, "s1", "bad", 1, "missing", "repaired", std::nullopt, kTime}}),
               ArgumentError);
  EXPECT_EQ(Count("RepairRunLog"), 2);

  TempDir empty;
  RepairDb absent(empty.Str(), RepairDbOpenMode::CreateReadWrite);
  absent.InsertRunLogsAtomic({});
  EXPECT_FALSE(fs::exists(absent.DbPath()));
}

TEST_F(RepairDbTest, ReadsStopWhenCancelled) {
  NewSet("main", "s1");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(db_.ListRepairSetSummaries(std::nullopt, stop.get_token()), OperationCanceledError);
  EXPECT_THROW(
      db_.InsertRdpRepairSetBuilding({1, "main", "s2"}, Hash(1), 1, 1, 1, kTime, stop.get_token()),
      OperationCanceledError);
  const std::int64_t ids[] = {1};
  EXPECT_THROW(db_.DeleteRepairSetsAndGroupsAtomic(ids, {}, true, stop.get_token()),
               OperationCanceledError);
  EXPECT_EQ(Count("RepairSet"), 1);
}

}  // namespace
}  // namespace kovra
