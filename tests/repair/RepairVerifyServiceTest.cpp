#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairVerifyService.h"
#include "support/PreparedRepairWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

class RecordingSink : public IProgressSink<RepairProgress> {
 public:
  void Report(const RepairProgress& value) override { reports.push_back(value); }
  std::vector<RepairProgress> reports;
};

class RepairVerifyServiceTest : public ::testing::Test {
 protected:
  RepairVerifyResult Verify(IProgressSink<RepairProgress>* sink = nullptr) const {
    return RepairVerifyService::Verify({prepared_.Root(), "main", "@0"}, sink);
  }
  void Sql(const std::string& statement) const {
    RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadWrite).Open().Execute(statement);
  }

  test::PreparedRepairWorkspace prepared_;
};

TEST_F(RepairVerifyServiceTest, EachDamageIsExactlyOneIssue) {
  RecordingSink sink;
  const auto ok = Verify(&sink);
  ASSERT_TRUE(ok.HasTarget());
  EXPECT_TRUE(ok.Ok) << fmt::format("{}", fmt::join(ok.Issues, "\n"));
  EXPECT_EQ(ok.RepairSet->SourceSnapshotId, prepared_.SnapshotId());
  EXPECT_EQ(sink.reports.back().Message, "repair verify complete");
  EXPECT_TRUE(sink.reports.back().IsFinal);
  EXPECT_EQ(sink.reports.back().Current, 2);
  EXPECT_EQ(sink.reports.back().Total, 2);
  EXPECT_EQ(Verify(nullptr), ok);

  const std::string shard = prepared_.GroupShards()[0][1];
  const fs::path shardFile = prepared_.ShardFile(shard);
  const std::string chunk = prepared_.GroupChunks()[1][2];
  const fs::path chunkFile = prepared_.ChunkFile(chunk);
  const std::string shardBytes = test::ReadFile(shardFile);
  const std::string chunkBytes = test::ReadFile(chunkFile);
  const std::string repairDb =
      test::ReadFile(prepared_.Workspace().Root() / ".kovra/store/repair/repair.db");
  struct Row {
    std::string label;
    std::function<void()> damage;
    std::string issue;
  };
  const std::vector<Row> rows = {
      {"a shard file deleted", [&] { fs::remove(shardFile); },
       "Repair shard missing: " + shard + "."},
      {"a shard file truncated", [&] { fs::resize_file(shardFile, shardBytes.size() - 3); },
       fmt::format("Repair shard {} length mismatch: stored={}, actual={}.", shard,
                   shardBytes.size(), shardBytes.size() - 3)},
      {"a chunk file deleted", [&] { fs::remove(chunkFile); },
       "Normal CAS chunk missing: " + chunk + "."},
      {"a chunk file of another length", [&] { std::ofstream(chunkFile, std::ios::app) << "xy"; },
       fmt::format("Normal CAS chunk {} length differs from the repair data: recorded={}, "
                   "actual={}.",
                   chunk, chunkBytes.size(), chunkBytes.size() + 2)},
      {"the stored fingerprint",
       [&] { Sql("UPDATE RepairSet SET source_fingerprint = zeroblob(32);"); },
       "RepairSet 1 source fingerprint mismatch."},
  };
  for (const Row& row : rows) {
    row.damage();
    const auto result = Verify();
    EXPECT_FALSE(result.Ok) << row.label;
    EXPECT_EQ(result.Issues, std::vector<std::string>{row.issue}) << row.label;
    test::WriteFile(shardFile, shardBytes);
    test::WriteFile(chunkFile, chunkBytes);
    test::WriteFile(prepared_.Workspace().Root() / ".kovra/store/repair/repair.db", repairDb);
  }
  EXPECT_TRUE(Verify().Ok);
}

TEST_F(RepairVerifyServiceTest, InconsistentRowsNameWhatDisagrees) {
  const RepairDb db(prepared_.Root(), RepairDbOpenMode::ExistingReadOnly);
  const std::int64_t small = db.ListAllRdpGroupIds()[1];
  Sql(
      fmt::format("UPDATE RepairGroup SET actual_data_count = 4, padding_bytes = padding_bytes + 1 "
                  "WHERE id = {};",
                  small));
  Sql("UPDATE RepairSet SET status = 'complete', group_count = 3;");
  const auto result = Verify();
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
  Sql("UPDATE RepairSet SET status = 'building';");
  RecordingSink sink;
  const auto building = Verify(&sink);
  EXPECT_FALSE(building.HasTarget());
  EXPECT_FALSE(building.Ok);
  EXPECT_TRUE(building.Issues.empty());
  EXPECT_EQ(sink.reports.back().Message, "RepairSet not found");
  EXPECT_TRUE(sink.reports.back().IsFinal);

  const fs::path repairFolder = prepared_.Workspace().Root() / ".kovra/store/repair";
  fs::remove(repairFolder / "repair.db");
  const auto before = test::DescribeTree(repairFolder, {});
  EXPECT_FALSE(Verify().HasTarget());
  EXPECT_EQ(test::DescribeTree(repairFolder, {}), before);

  EXPECT_THROW(RepairVerifyService::Verify({prepared_.Root(), "main", " "}, nullptr),
               ArgumentError);
}

}  // namespace
}  // namespace kovra
