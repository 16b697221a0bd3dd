#include "core/repair/RepairEstimateService.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/repair/RawRepairShardStore.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairDbSchema.h"
#include "core/repair/RepairSourceFingerprint.h"
#include "support/RecordingSink.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

using RecordingSink = test::RecordingSink<RepairProgress>;

std::string Id(int n) { return fmt::format("{:064X}", n); }
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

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

  fs::path PathOfShard(const std::string& hash) const {
    return dir_ / ".kovra/store/repair/shards" / hash.substr(0, 2) / hash.substr(2, 2) /
           (hash + ".kshard");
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

  ASSERT_EQ(sink.values.size(), 3u);
  std::vector<std::int64_t> at;
  for (const auto& r : sink.values) {
    at.push_back(r.Current);
    EXPECT_EQ(r.Stage, RepairProgressStage::Planning);
    EXPECT_EQ(r.Message, "loading compressed CAS lengths");
    EXPECT_EQ(r.Total, 300);
  }
  EXPECT_EQ(at, (std::vector<std::int64_t>{0, 256, 300}));
  EXPECT_EQ(sink.values[1].CurrentBytes, 256 * 257 / 2);
  EXPECT_EQ(sink.values[2].CurrentBytes, 300 * 301 / 2);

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

TEST_F(RepairEstimateServiceTest, ReusableGroupsAreCompleteOnesWhoseShardFilesAreAllThere) {
  EXPECT_TRUE(RepairEstimateService::LoadReusableGroups(dir_.Str(), nullptr).empty());
  EXPECT_FALSE(RepairDb::Exists(dir_.Str()));

  RepairDb db(dir_.Str(), RepairDbOpenMode::CreateReadWrite);
  RepairDbSchema::Ensure(db.DbPath());
  RawRepairShardStore store(dir_.Str());
  std::map<std::string, std::int64_t> ids;
  // "whole" keeps both shard files; "missing" loses one, "short" has one of another length and
  // "single" records one shard for two parity slots.
  for (const std::string key : {"whole", "missing", "short", "single"}) {
    RdpRepairPlanGroup group;
    group.GroupKey = key;
    group.CodingKind = "rdp_2_2";
    group.ParitySlotCount = 2;
    group.Members = {{0, Id(key.size()), 10, 5, false}, {1, std::nullopt, 0, 0, true}};
    std::vector<RepairPreparedShard> shards;
    for (int i = 0; i < (key == "single" ? 1 : 2); ++i) {
      const auto stored = store.StoreShard(Bytes(key + "-parity-" + std::to_string(i)));
      shards.push_back({i, stored.ShardHash, key == "short" && i == 1 ? 99 : stored.ShardLength});
      if (key == "missing" && i == 0) fs::remove(PathOfShard(stored.ShardHash));
    }
    ids[key] = db.InsertRdpGroupComplete(group, shards, UtcTicks::Now());
  }
  db.Open().Execute(
      "INSERT INTO RepairGroup (group_key, coding_kind, data_slot_count, parity_slot_count, "
      "actual_data_count, virtual_zero_count, shard_size, segment_size, source_cas_bytes, "
      "padded_data_bytes, repair_shard_bytes, padding_bytes, status, created_at) VALUES "
      "(x'00', 'rdp_2_2', 2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 'building', 't');");

  RecordingSink sink;
  const auto groups = RepairEstimateService::LoadReusableGroups(dir_.Str(), &sink);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].Group.Id, ids["whole"]);
  EXPECT_EQ(groups[0].Members.size(), 2u);
  EXPECT_EQ(groups[0].Members[0].ChunkHash, Id(5));
  EXPECT_EQ(groups[0].Shards.size(), 2u);
  ASSERT_EQ(sink.values.size(), 2u);
  EXPECT_EQ(sink.values[0].Message, "loading reusable RDP groups");
  EXPECT_EQ(sink.values[0].Current, 0);
  EXPECT_EQ(sink.values[1].Current, 4);
  EXPECT_EQ(sink.values[1].Total, 4);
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
    EXPECT_EQ(sink.values.size(), row.reported ? 1u : 0u) << row.current << "/" << row.total;
  }
  RepairEstimateService::ReportReusableGroupProgress(nullptr, 64, 64);
}

// A repository saved by the real program, estimated as the repair command would.
class RepairEstimateOnSavedRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(workspace_ / "notes.txt", "a few words\n");
    std::string large;
    for (int i = 0; i < 60000; ++i) large += std::to_string(i * 7919 % 10007) + ";";
    test::WriteFile(workspace_ / "data/large.csv", large);
    workspace_.Save();
  }
  RepairEstimateRequest Request(std::string selector = "@0") const {
    return {workspace_.Root().string(), "main", std::move(selector), 2};
  }

  test::SnapshotWorkspace workspace_;
};

// The repository's files without SQLite's write-ahead files, which any reader may fold in.
std::map<std::string, std::string> RepositoryFiles(const fs::path& root) {
  auto files = test::DescribeTree(root / ".kovra", {});
  std::erase_if(files, [](const auto& entry) {
    return entry.first.ends_with("-wal") || entry.first.ends_with("-shm");
  });
  return files;
}

TEST_F(RepairEstimateOnSavedRepositoryTest, PlansACleanSourceAndWritesNothing) {
  const auto before = RepositoryFiles(workspace_.Root());
  RecordingSink sink;
  const auto result = RepairEstimateService::Estimate(Request(), &sink);
  EXPECT_EQ(RepositoryFiles(workspace_.Root()), before);

  EXPECT_EQ(result.Snapshot.Space, "main");
  EXPECT_TRUE(result.CleanCheck.IsClean());
  ASSERT_FALSE(result.Source.Chunks.empty());
  EXPECT_EQ(result.CleanCheck.CheckedChunks,
            static_cast<std::int64_t>(result.Source.Chunks.size()));
  std::int64_t physical = 0;
  for (const auto& chunk : result.Source.Chunks) {
    const fs::path file = workspace_.Root() / ".kovra/store/cas" /
                          chunk.SourceChunkHash.substr(0, 2) / chunk.SourceChunkHash.substr(2, 2) /
                          (chunk.SourceChunkHash + ".zst");
    EXPECT_EQ(chunk.CompressedLength, static_cast<std::int64_t>(fs::file_size(file)));
    physical += chunk.CompressedLength;
  }
  EXPECT_EQ(result.Plan.SourceFingerprint, RepairSourceFingerprint::Compute(result.Source));
  EXPECT_EQ(result.Plan.SourceCasPhysicalBytes, physical);
  EXPECT_GE(result.Plan.GroupCount, 1);
  EXPECT_EQ(result.Plan.ReusedGroupCount, 0);

  ASSERT_GE(sink.values.size(), 8u);
  EXPECT_EQ(sink.values[0].Message, "starting repair estimate");
  EXPECT_EQ(sink.values[1].Message, "resolving snapshot");
  EXPECT_EQ(sink.values[1].Stage, RepairProgressStage::ResolvingSnapshot);
  EXPECT_EQ(sink.values[2].Message, "enumerating source chunks");
  EXPECT_EQ(sink.values.back(),
            (RepairProgress{RepairProgressStage::Completed, result.Plan.GroupCount,
                            result.Plan.GroupCount, 0, 0, "estimate complete", true}));
  EXPECT_FALSE(RepairDb::Exists(workspace_.Root().string()));
}

TEST_F(RepairEstimateOnSavedRepositoryTest, ADamagedSourceGetsTheEmptyPlan) {
  const auto chunkFiles = workspace_.ChunkFiles();
  ASSERT_FALSE(chunkFiles.empty());
  fs::remove(chunkFiles.front());
  RecordingSink sink;
  const auto result = RepairEstimateService::Estimate(Request(), &sink);
  EXPECT_FALSE(result.CleanCheck.IsClean());
  EXPECT_EQ(result.CleanCheck.MissingChunks, 1);
  EXPECT_EQ(result.CleanCheck.MissingSamples,
            std::vector<std::string>{chunkFiles.front().stem().string()});
  EXPECT_EQ(result.Plan, RepairEstimateService::CreateEmptyPlan(result.Source));
  for (const auto& chunk : result.Source.Chunks) EXPECT_EQ(chunk.CompressedLength, 0);
  EXPECT_EQ(sink.values.back(), (RepairProgress{RepairProgressStage::Completed, 0, 0, 0, 0,
                                                 "source snapshot is not clean", true}));
}

TEST_F(RepairEstimateOnSavedRepositoryTest, RefusesBadRequestsAndAMissingManifest) {
  struct Row {
    RepairEstimateRequest request;
    std::string message;
  };
  for (const Row& row : {
           Row{{" ", "main", "@0", 1}, "Workspace root must not be null or empty."},
           Row{{workspace_.Root().string(), "", "@0", 1}, "Space must not be null or empty."},
           Row{{workspace_.Root().string(), "main", " ", 1}, "Selector must not be null or empty."},
       }) {
    try {
      RepairEstimateService::Estimate(row.request, nullptr);
      ADD_FAILURE() << row.message;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), row.message);
      EXPECT_EQ(e.ParamName(), "request");
    }
  }
  EXPECT_THROW(RepairEstimateService::Estimate(Request("@5"), nullptr), KovraError);
  test::TempDir empty;
  try {
    RepairEstimateService::Estimate({empty.Str(), "main", "@0", 1}, nullptr);
    ADD_FAILURE() << "estimated without manifest.db";
  } catch (const FileNotFoundError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("ManifestDB not found.")) << e.what();
  }
}

}  // namespace
}  // namespace kovra
