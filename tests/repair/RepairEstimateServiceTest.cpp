#include "core/repair/RepairEstimateService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairDbSchema.h"
#include "support/TempDir.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

class RecordingSink : public IProgressSink<RepairProgress> {
 public:
  void Report(const RepairProgress& value) override { reports.push_back(value); }
  std::vector<RepairProgress> reports;
};

std::string Id(int n) { return fmt::format("{:064X}", n); }

class RepairEstimateServiceTest : public ::testing::Test {
 protected:
  // `count` chunk files; chunk i is stored in i + 1 bytes.
  RepairSourceChunkSet Source(int count) {
    RepairSourceChunkSet source;
    source.Snapshot = {2, "main", "snap"};
    for (int i = 0; i < count; ++i) {
      const std::string id = Id(i);
      test::WriteFile(dir_ / ".kovra/store/cas" / id.substr(0, 2) / id.substr(2, 2) / (id + ".zst"),
                      std::string(static_cast<std::size_t>(i + 1), 'z'));
      source.Chunks.push_back({id, 1000, "a/b.txt", "a", ".txt", 0});
      source.SourceTotalBytes += 1000;
    }
    return source;
  }

  test::TempDir dir_;
};

TEST_F(RepairEstimateServiceTest, AddCompressedLengthsMeasuresEveryChunkFile) {
  const auto source = Source(300);
  RecordingSink sink;
  const auto measured = RepairEstimateService::AddCompressedLengths(dir_.Str(), source, &sink);
  ASSERT_EQ(measured.Chunks.size(), 300u);
  EXPECT_EQ(measured.Chunks[0].CompressedLength, 1);
  EXPECT_EQ(measured.Chunks[299].CompressedLength, 300);
  EXPECT_EQ(measured.Chunks[299].PrimaryPathHint, "a/b.txt");
  EXPECT_EQ(measured.Snapshot, source.Snapshot);
  EXPECT_EQ(measured.SourceTotalBytes, source.SourceTotalBytes);

  ASSERT_EQ(sink.reports.size(), 3u);
  std::vector<std::int64_t> at;
  for (const auto& r : sink.reports) {
    at.push_back(r.Current);
    EXPECT_EQ(r.Stage, RepairProgressStage::Planning);
    EXPECT_EQ(r.Message, "loading compressed CAS lengths");
    EXPECT_EQ(r.Total, 300);
  }
  EXPECT_EQ(at, (std::vector<std::int64_t>{0, 256, 300}));
  EXPECT_EQ(sink.reports[1].CurrentBytes, 256 * 257 / 2);
  EXPECT_EQ(sink.reports[2].CurrentBytes, 300 * 301 / 2);

  auto missing = source;
  missing.Chunks.push_back({Id(5000), 10, "", "", "", 0});
  EXPECT_THROW(RepairEstimateService::AddCompressedLengths(dir_.Str(), missing, nullptr),
               FileNotFoundError);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(
      RepairEstimateService::AddCompressedLengths(dir_.Str(), source, nullptr, stop.get_token()),
      OperationCanceledError);
}

TEST_F(RepairEstimateServiceTest, TheEmptyPlanKeepsOnlyTheSourceFigures) {
  const auto source = Source(3);
  RdpRepairPlan expected;
  expected.Snapshot = source.Snapshot;
  expected.SourceChunkCount = 3;
  expected.SourceTotalBytes = 3000;
  EXPECT_EQ(RepairEstimateService::CreateEmptyPlan(source), expected);
}

TEST_F(RepairEstimateServiceTest, ReusableGroupsAreTheCompleteOnesWithMembersAndShards) {
  EXPECT_TRUE(RepairEstimateService::LoadReusableGroups(dir_.Str(), nullptr).empty());
  EXPECT_FALSE(RepairDb::Exists(dir_.Str()));

  RepairDb db(dir_.Str(), RepairDbOpenMode::CreateReadWrite);
  RepairDbSchema::Ensure(db.DbPath());
  std::vector<std::int64_t> ids;
  for (const std::string key : {"first", "second"}) {
    RdpRepairPlanGroup group;
    group.GroupKey = key;
    group.CodingKind = "rdp_2_2";
    group.Members = {{0, Id(key.size()), 10, 5, false}, {1, std::nullopt, 0, 0, true}};
    ids.push_back(db.InsertRdpGroupComplete(
        group, std::vector<RepairPreparedShard>{{0, Id(100 + key.size()), 5}}, UtcTicks::Now()));
  }
  db.Open().Execute(
      "INSERT INTO RepairGroup (group_key, coding_kind, data_slot_count, parity_slot_count, "
      "actual_data_count, virtual_zero_count, shard_size, segment_size, source_cas_bytes, "
      "padded_data_bytes, repair_shard_bytes, padding_bytes, status, created_at) VALUES "
      "(x'00', 'rdp_2_2', 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 'building', 't');");

  RecordingSink sink;
  const auto groups = RepairEstimateService::LoadReusableGroups(dir_.Str(), &sink);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].Group.Id, ids[0]);
  EXPECT_EQ(groups[1].Group.Id, ids[1]);
  EXPECT_EQ(groups[1].Members.size(), 2u);
  EXPECT_EQ(groups[1].Members[0].ChunkHash, Id(6));
  EXPECT_EQ(groups[1].Shards.at(0).ShardHash, Id(106));
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].Message, "loading reusable RDP groups");
  EXPECT_EQ(sink.reports[0].Current, 2);
}

TEST(RepairEstimateServiceProgressTest, ReusableGroupProgressEverySixtyFourAndAtTheEnd) {
  struct Row {
    std::int64_t current, total;
    bool reported;
  };
  for (const Row& row : {Row{64, 100, true}, Row{100, 100, true}, Row{65, 100, false},
                         Row{128, 1000, true}, Row{0, 0, true}}) {
    RecordingSink sink;
    RepairEstimateService::ReportReusableGroupProgress(&sink, row.current, row.total);
    EXPECT_EQ(sink.reports.size(), row.reported ? 1u : 0u) << row.current << "/" << row.total;
  }
  RepairEstimateService::ReportReusableGroupProgress(nullptr, 64, 64);
}

}  // namespace
}  // namespace kovra
