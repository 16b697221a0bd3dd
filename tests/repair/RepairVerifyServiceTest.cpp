/*
 * Damages a prepared repair workspace in one way after another and checks what RepairVerifyService
 * says about it. Its findings go to two places: Issues holds texts about the repair data itself,
 * such as lost shards or wrong counts, and DamagedChunks holds chunks of the normal store that are
 * lost or broken, each marked as rebuildable or not. Either kind makes Ok false. The tests change
 * files directly and rows through RepairDb, then verify again from disk.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/cas/ZstdFrames.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairVerifyService.h"
#include "support/PreparedRepairWorkspace.h"
#include "support/RecordingSink.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// A view without a copy: the string has to outlive the span.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Hashes the bytes exactly as they lie in the file, and gives the hex text that the mismatch
// message shows.
std::string Blake3Of(const std::string& bytes) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(AsBytes(bytes));
  return hasher.FinalizeHexAndReset();
}

// The bytes with the lowest bit of the one in the middle flipped.
std::string WithOneBitFlipped(std::string bytes) {
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  return bytes;
}

using RecordingSink = test::RecordingSink<RepairProgress>;

class RepairVerifyServiceTest : public ::testing::Test {
 protected:
  RepairVerifyResult Verify(IProgressSink<RepairProgress>* sink = nullptr) const {
    return RepairVerifyService::Verify({prepared_.Root(), "main", "@0"}, sink);
  }
  // Opens the database for this one statement; the temporary RepairDb is gone when the call ends,
  // before the next verify.
  void Sql(const std::string& statement) const {
    RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadWrite).Open().Execute(statement);
  }

  test::PreparedRepairWorkspace prepared_;
};

TEST_F(RepairVerifyServiceTest, EachDamageIsExactlyOneIssue) {
  RecordingSink sink;
  // The undamaged workspace has to pass first, or the rows below would prove nothing.
  const auto ok = Verify(&sink);
  ASSERT_TRUE(ok.HasTarget());
  EXPECT_TRUE(ok.Ok) << fmt::format("{}", fmt::join(ok.Issues, "\n"));
  EXPECT_EQ(ok.RepairSet->SourceSnapshotId, prepared_.SnapshotId());
  EXPECT_EQ(sink.values.back().Message, "repair verify complete");
  EXPECT_TRUE(sink.values.back().IsFinal);
  EXPECT_EQ(sink.values.back().Current, 2);
  EXPECT_EQ(sink.values.back().Total, 2);
  // Leaving out the sink must not change the result.
  EXPECT_EQ(Verify(nullptr), ok);

  // The shard belongs to the first group and the chunk to the second. Each row damages one of them
  // at most, so a group never loses more than its parity covers.
  const std::string shard = prepared_.GroupShards()[0][1];
  const fs::path shardFile = prepared_.ShardFile(shard);
  const std::string chunk = prepared_.GroupChunks()[1][2];
  const fs::path chunkFile = prepared_.ChunkFile(chunk);
  // Shard, chunk and database are kept in memory, to be put back after each row.
  const std::string shardBytes = test::ReadFile(shardFile);
  const std::string chunkBytes = test::ReadFile(chunkFile);
  const std::string repairDb =
      test::ReadFile(prepared_.Workspace().Root() / ".kovra/store/repair/repair.db");
  // The chunk's content in a frame of another length: intact, but not the bytes under parity.
  std::string recompressed;
  // Tries levels until the frame differs in size from the stored one. Which level does so depends
  // on the content and the library, hence the loop and the assertion after it.
  for (const int level : {1, 19, 3}) {
    const auto raw = ZstdFrames::DecompressBounded(AsBytes(chunkBytes), 1 << 24, "chunk");
    const auto frame = ZstdFrames::Compress(raw, level);
    recompressed.assign(frame.begin(), frame.end());
    if (recompressed.size() != chunkBytes.size()) break;
  }
  ASSERT_NE(recompressed.size(), chunkBytes.size());
  struct Row {
    std::string label;
    std::function<void()> damage;
    std::vector<std::string> issues;
    std::string damagedState;  // the chunk's state in the normal store, or none
  };
  // The expected texts are built here, before any damage is done, from the bytes in memory. The
  // lambdas run later, one per row.
  const std::vector<Row> rows = {
      {"a shard file deleted", [&] { fs::remove(shardFile); },
       {"Repair shard missing: " + shard + "."}, ""},
      {"a shard file truncated", [&] { fs::resize_file(shardFile, shardBytes.size() - 3); },
       {fmt::format("Repair shard {} length mismatch: stored={}, actual={}.", shard,
                    shardBytes.size(), shardBytes.size() - 3)},
       ""},
      {"a shard file with one flipped bit",
       [&] { test::WriteFile(shardFile, WithOneBitFlipped(shardBytes)); },
       {fmt::format("Repair shard {} content mismatch: computed={}.", shard,
                    Blake3Of(WithOneBitFlipped(shardBytes)))},
       ""},
      {"a chunk file deleted", [&] { fs::remove(chunkFile); }, {}, "missing"},
      {"a chunk file with one flipped bit",
       [&] { test::WriteFile(chunkFile, WithOneBitFlipped(chunkBytes)); }, {}, "corrupted"},
      {"a chunk file with bytes appended", [&] { std::ofstream(chunkFile, std::ios::app) << "xy"; },
       {}, "corrupted"},
      {"an intact chunk file of another length", [&] { test::WriteFile(chunkFile, recompressed); },
       {fmt::format("Normal CAS chunk {} length differs from the repair data: recorded={}, "
                    "actual={}.",
                    chunk, chunkBytes.size(), recompressed.size())},
       ""},
      {"the stored fingerprint",
       [&] { Sql("UPDATE RepairSet SET source_fingerprint = zeroblob(32);"); },
       {"RepairSet 1 source fingerprint mismatch."}, ""},
  };
  for (const Row& row : rows) {
    row.damage();
    // A broken chunk file leaves Issues empty and shows only in DamagedChunks, while a broken
    // shard does the opposite. The recompressed chunk also counts as an issue: its content can
    // still be read, but parity was computed over the old frame.
    const auto result = Verify();
    EXPECT_FALSE(result.Ok) << row.label;
    EXPECT_EQ(result.Issues, row.issues) << row.label;
    if (row.damagedState.empty()) {
      EXPECT_TRUE(result.DamagedChunks.empty()) << row.label;
    } else {
      EXPECT_EQ(result.DamagedChunks.size(), 1u) << row.label;
    }
    for (const RepairVerifyDamagedChunk& damaged : result.DamagedChunks) {
      EXPECT_EQ(damaged.ChunkHash, chunk) << row.label;
      EXPECT_EQ(damaged.State, row.damagedState) << row.label;
      EXPECT_FALSE(damaged.Reason.empty()) << row.label;
      // One loss is within the two that a group's parity covers.
      EXPECT_TRUE(damaged.Rebuildable) << row.label;
    }
    // All three files are written back whatever the row changed, so the rows stay independent of
    // each other.
    test::WriteFile(shardFile, shardBytes);
    test::WriteFile(chunkFile, chunkBytes);
    test::WriteFile(prepared_.Workspace().Root() / ".kovra/store/repair/repair.db", repairDb);
  }
  // Shows that the restoring worked and no damage leaked out of the loop.
  EXPECT_TRUE(Verify().Ok);
}

// A group's parity covers two lost files or shards: a third loss in the same group puts every
// damaged member of it beyond repair, while the other group's damage stays rebuildable.
TEST_F(RepairVerifyServiceTest, DamageBeyondAGroupsParityIsNotRebuildable) {
  const auto groups = prepared_.GroupChunks();
  fs::remove(prepared_.ChunkFile(groups[0][0]));
  // A corrupted chunk uses up parity just as a deleted one does. The first group now has two
  // losses and the second has one, so all three chunks can still be rebuilt.
  prepared_.Corrupt(groups[0][1]);
  fs::remove(prepared_.ChunkFile(groups[1][0]));
  auto result = Verify();
  EXPECT_TRUE(result.Issues.empty()) << fmt::format("{}", fmt::join(result.Issues, "\n"));
  ASSERT_EQ(result.DamagedChunks.size(), 3u);
  for (const auto& damaged : result.DamagedChunks) EXPECT_TRUE(damaged.Rebuildable);

  // The third loss of the first group is a parity shard. It appears as an issue and not as a
  // damaged chunk, so the list keeps its three entries and only their Rebuildable flags change.
  const std::string shard = prepared_.GroupShards()[0][0];
  fs::remove(prepared_.ShardFile(shard));
  result = Verify();
  EXPECT_EQ(result.Issues, std::vector<std::string>{"Repair shard missing: " + shard + "."});
  ASSERT_EQ(result.DamagedChunks.size(), 3u);
  for (const auto& damaged : result.DamagedChunks) {
    const bool inFirstGroup = damaged.ChunkHash == groups[0][0] || damaged.ChunkHash == groups[0][1];
    EXPECT_EQ(damaged.Rebuildable, !inFirstGroup) << damaged.ChunkHash;
  }
}

TEST_F(RepairVerifyServiceTest, InconsistentRowsNameWhatDisagrees) {
  const RepairDb db(prepared_.Root(), RepairDbOpenMode::ExistingReadOnly);
  // The second group holds 3 chunks, fewer than the first.
  const std::int64_t small = db.ListAllRdpGroupIds()[1];
  Sql(
      fmt::format("UPDATE RepairGroup SET actual_data_count = 4, padding_bytes = padding_bytes + 1 "
                  "WHERE id = {};",
                  small));
  // Verify only picks a set whose status is complete, so the status is set along with the false
  // count.
  Sql("UPDATE RepairSet SET status = 'complete', group_count = 3;");
  const auto result = Verify();
  // Totals of the set are compared with sums over its group rows, so one wrong group row shows up
  // twice. The group claims 4 chunks but has 3, and the set's stored 13 (10 + 3) now meets 10 + 4
  // = 14. The order of the issues is part of the expectation.
  EXPECT_EQ(
      result.Issues,
      (std::vector<std::string>{
          "RepairSet 1 group_count mismatch: stored=3, actual=2.",
          fmt::format("RepairGroup {} actual_data_count mismatch: stored=4, actual=3.", small),
          fmt::format("RepairSet 1 padding_bytes mismatch: stored={}, actual={}.",
                      result.RepairSet->PaddingBytes, result.RepairSet->PaddingBytes + 1),
          "RepairSet 1 data_shard_count mismatch: stored=13, actual=14.",
      }));
}

TEST_F(RepairVerifyServiceTest, WithoutACompleteSetNothingIsFoundAndNothingCreated) {
  // A set that is still being built is treated as if there were none.
  Sql("UPDATE RepairSet SET status = 'building';");
  RecordingSink sink;
  const auto building = Verify(&sink);
  EXPECT_FALSE(building.HasTarget());
  // Ok is false with no issues at all, so a caller has to ask HasTarget first to tell a missing
  // set from a damaged one.
  EXPECT_FALSE(building.Ok);
  EXPECT_TRUE(building.Issues.empty());
  EXPECT_EQ(sink.values.back().Message, "RepairSet not found");
  EXPECT_TRUE(sink.values.back().IsFinal);

  const fs::path repairFolder = prepared_.Workspace().Root() / ".kovra/store/repair";
  fs::remove(repairFolder / "repair.db");
  // Taken after the database was deleted; an equal listing afterwards proves that verifying only
  // reads and does not create a new one.
  const auto before = test::DescribeTree(repairFolder, {});
  EXPECT_FALSE(Verify().HasTarget());
  EXPECT_EQ(test::DescribeTree(repairFolder, {}), before);

  // A blank selector is a caller's mistake and throws, unlike a set that is not found.
  EXPECT_THROW(RepairVerifyService::Verify({prepared_.Root(), "main", " "}, nullptr),
               ArgumentError);
}

}  // namespace
}  // namespace kovra
