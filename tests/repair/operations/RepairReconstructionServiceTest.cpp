#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/operations/RepairReconstructionService.h"
#include "support/PreparedRepairWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class RepairReconstructionGroupTest : public ::testing::Test {
 protected:
  // Rebuilds `target` with the chunks of `damaged` counted as lost.
  Bytes Rebuild(const std::string& target, const std::vector<std::string>& damaged,
                std::stop_token stop = {}) const {
    return Rebuild(prepared_, target, damaged, stop);
  }
  static Bytes Rebuild(const test::PreparedRepairWorkspace& prepared, const std::string& target,
                       const std::vector<std::string>& damaged, std::stop_token stop = {}) {
    const RepairDb db(prepared.Root(), RepairDbOpenMode::ExistingReadOnly);
    const auto set = db.FindLatestCompleteRepairSet("main", prepared.SnapshotId());
    const auto row = db.FindRdpSetChunk(set->Id, target);
    RepairChunkIdSet ids;
    for (const auto& id : damaged) ids.Insert(id);
    return RepairReconstructionService(prepared.Root(), db)
        .ReconstructCompressedObject(*set, *row, ids, stop);
  }
  void Sql(const std::string& statement) const {
    RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadWrite).Open().Execute(statement);
  }
  static Bytes Read(const fs::path& path) {
    const std::string text = test::ReadFile(path);
    return {text.begin(), text.end()};
  }

  test::PreparedRepairWorkspace prepared_;
};

TEST_F(RepairReconstructionGroupTest, RebuildsLostChunkFilesByteForByte) {
  const auto groups = prepared_.GroupChunks();
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].size(), 10u);
  ASSERT_EQ(groups[1].size(), 3u);
  const auto& big = groups[0];
  const auto& small = groups[1];
  struct Row {
    std::string label;
    std::string target;
    std::vector<std::string> damaged;
    // Further damage beyond deleting the damaged chunk files.
    std::function<void(const test::PreparedRepairWorkspace&)> damage;
  };
  const std::vector<Row> rows = {
      {"one lost member", big[3], {big[3]}, nullptr},
      {"the target and a second lost member", big[0], {big[0], big[9]}, nullptr},
      {"lowercase ids in the damaged set",
       small[1],
       {AsciiText::ToLower(small[1]), AsciiText::ToLower(small[2])},
       nullptr},
      {"a member beside a virtual zero, its plain parity gone",
       small[0],
       {small[0]},
       [](const test::PreparedRepairWorkspace& w) {
         fs::remove(w.ShardFile(w.GroupShards()[1][0]));
       }},
      {"a survivor one byte too long counts as lost",
       big[5],
       {big[5]},
       [&](const test::PreparedRepairWorkspace& w) {
         std::ofstream(w.ChunkFile(big[6]), std::ios::app) << 'x';
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const test::PreparedRepairWorkspace fresh;
    // Every workspace saves the same files, so the ids are the same.
    ASSERT_EQ(fresh.GroupChunks(), groups);
    const Bytes original = Read(fresh.ChunkFile(row.target));
    for (const auto& id : row.damaged) fs::remove(fresh.ChunkFile(AsciiText::ToUpper(id)));
    if (row.damage) row.damage(fresh);
    EXPECT_EQ(Rebuild(fresh, row.target, row.damaged), original);
  }
}

TEST_F(RepairReconstructionGroupTest, GroupsThatCannotRebuildGiveTheReason) {
  const auto groups = prepared_.GroupChunks();
  const auto& big = groups[0];
  const RepairDb db(prepared_.Root(), RepairDbOpenMode::ExistingReadOnly);
  const std::int64_t bigId = db.ListAllRdpGroupIds()[0];
  const auto expectReason = [&](const std::string& label, const std::vector<std::string>& damaged,
                                const std::string& reason) {
    try {
      Rebuild(damaged.front(), damaged);
      ADD_FAILURE() << label << ": rebuilt";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), reason) << label;
    }
  };
  expectReason("three lost members", {big[0], big[1], big[2]},
               fmt::format("RDP group {} has too many missing shards: data=3, parity=0, "
                           "capacity=2.",
                           bigId));
  Sql(
      fmt::format("UPDATE RepairShard SET status = 'building' WHERE group_id = {} AND "
                  "shard_index = 1;",
                  bigId));
  expectReason("two lost members and an incomplete parity row", {big[0], big[1]},
               fmt::format("RDP group {} has too many missing shards: data=2, parity=1, "
                           "capacity=2.",
                           bigId));
  Sql("UPDATE RepairShard SET status = 'complete';");

  // A survivor with the right length but other bytes is used, and the rebuilt file fails its
  // proof.
  prepared_.Corrupt(big[4]);
  try {
    Rebuild(big[3], {big[3]});
    ADD_FAILURE() << "a rebuild from a damaged survivor passed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("too many"), std::string::npos) << e.what();
  }

  Sql(
      fmt::format("UPDATE RepairGroupMember SET is_virtual_zero = 1 WHERE group_id = {} AND "
                  "member_index = 0;",
                  bigId));
  expectReason("the target marked virtual", {big[0]},
               "RepairSetChunk does not match its RepairGroupMember.");
  Sql(fmt::format("DELETE FROM RepairGroupMember WHERE group_id = {} AND member_index = 9;",
                  bigId));
  expectReason("a member row gone", {big[0]},
               fmt::format("RepairGroup {} has 9 members; expected 10.", bigId));
}

TEST_F(RepairReconstructionGroupTest, ACancelWhileLoadingIsACancelNotALostSlot) {
  const auto big = prepared_.GroupChunks()[0];
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(Rebuild(big[0], {big[0]}, stop.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace kovra
