#include "core/repair/RepairPrepareService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairDbHashCodec.h"
#include "support/ChildProcess.h"
#include "support/RecordingSink.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// Reports come from the caller's thread and from the workers; one at a time reaches onReport.
using CallbackSink = test::RecordingSink<RepairProgress>;

// Twelve one-chunk files, saved by the real program.
class RepairPrepareServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 12; ++i) {
      std::string text;
      for (int j = 0; j < 40 + i * 37; ++j) text += std::to_string(i * 1000 + j) + " ";
      test::WriteFile(workspace_ / ("files/f" + std::to_string(i) + ".txt"), text);
    }
    workspace_.Save();
  }
  std::string Root() const { return workspace_.Root().string(); }
  fs::path RepairRoot() const { return workspace_.Root() / ".kovra/store/repair"; }
  RepairPrepareRequest Request() const { return {Root(), "main", "@0", 2}; }
  std::set<std::string> ShardFiles() const {
    std::set<std::string> files;
    if (!fs::exists(RepairRoot() / "shards")) return files;
    for (const auto& entry : fs::recursive_directory_iterator(RepairRoot() / "shards")) {
      if (entry.is_regular_file()) files.insert(entry.path().string());
    }
    return files;
  }
  std::int64_t Count(const std::string& table) const {
    return *RepairDb(Root(), RepairDbOpenMode::ExistingReadOnly)
                .Open()
                .QueryInt64("SELECT count(*) FROM " + table + ";");
  }
  std::string ChunkFile(const std::string& id) const {
    return (workspace_.Root() / ".kovra/store/cas" / id.substr(0, 2) / id.substr(2, 2) /
            (id + ".zst"))
        .string();
  }

  test::SnapshotWorkspace workspace_;
};

TEST_F(RepairPrepareServiceTest, WritesAGroupedSetWhoseShardsAreNamedByTheirHashAndHoldTheXor) {
  const auto result = RepairPrepareService::Prepare(Request(), nullptr);
  EXPECT_FALSE(result.ReusedExistingRepairSet);
  // The twelve files and the ignore file that init wrote: groups of 10 and 3 members.
  ASSERT_EQ(result.Source.Chunks.size(), 13u);
  EXPECT_EQ(result.GroupCount, 2);
  EXPECT_EQ(result.NewGroupCount, 2);
  EXPECT_EQ(result.CreatedRepairShardCount, 4);
  EXPECT_EQ(result.RepairShardCount, 4);
  EXPECT_EQ(Count("RepairSet"), 1);
  EXPECT_EQ(Count("RepairGroup"), 2);
  EXPECT_EQ(Count("RepairSetChunk"), 13);

  const RepairDb db(Root(), RepairDbOpenMode::ExistingReadOnly);
  const auto set = db.FindLatestCompleteRepairSet("main", result.Snapshot.SnapshotId);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->Id, result.RepairSetId);
  EXPECT_EQ(set->SourceFingerprint, result.Plan.SourceFingerprint);
  EXPECT_EQ(set->GroupCount, 2);

  // Every shard file is named by its own b3sum.
  const auto files = ShardFiles();
  ASSERT_EQ(files.size(), 4u);
  for (const std::string& file : files) {
    const auto b3 = test::RunProcess({"/usr/bin/b3sum", "--no-names", file});
    ASSERT_EQ(b3.exitCode, 0) << b3.err;
    std::string upper = b3.out.substr(0, 64);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(fs::path(file).stem().string(), upper);
  }

  // P is the XOR of the members' chunk files as stored, zero-padded to the shard size.
  for (const std::int64_t groupId : db.ListAllRdpGroupIds()) {
    const auto group = db.GetRdpGroupById(groupId);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(group->ShardSize), 0);
    for (const auto& member : db.ListRdpGroupMembers(groupId)) {
      if (!member.ChunkHash) continue;
      const std::string bytes = test::ReadFile(ChunkFile(*member.ChunkHash));
      ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), member.CompressedLength);
      for (std::size_t i = 0; i < bytes.size(); ++i)
        expected[i] ^= static_cast<std::uint8_t>(bytes[i]);
    }
    const auto shards = db.ListRepairShardsByGroup(groupId);
    ASSERT_EQ(shards.size(), 2u);
    const std::string p =
        test::ReadFile(RepairRoot() / "shards" / shards[0].ShardHash.substr(0, 2) /
                       shards[0].ShardHash.substr(2, 2) / (shards[0].ShardHash + ".kshard"));
    EXPECT_EQ(p, std::string(expected.begin(), expected.end())) << "group " << groupId;
  }
}

TEST_F(RepairPrepareServiceTest, ASecondPrepareReusesTheSetAndChangesNothing) {
  const auto first = RepairPrepareService::Prepare(Request(), nullptr);
  const auto before = test::DescribeTree(workspace_.Root() / ".kovra", {});
  CallbackSink sink;
  const auto second = RepairPrepareService::Prepare(Request(), &sink);
  EXPECT_TRUE(second.ReusedExistingRepairSet);
  EXPECT_EQ(second.RepairSetId, first.RepairSetId);
  EXPECT_EQ(second.CreatedRepairShardCount, 0);
  EXPECT_EQ(second.NewGroupCount, 0);
  EXPECT_EQ(second.ReusedGroupCount, 2);
  EXPECT_EQ(second.RepairShardCount, 4);
  EXPECT_EQ(sink.values.back().Message.value_or(""), "existing RepairSet reused");
  EXPECT_EQ(test::DescribeTree(workspace_.Root() / ".kovra", {}), before);
}

TEST_F(RepairPrepareServiceTest, ACancelOrFailureWhileWritingLeavesNoSetAndNoNewShardFile) {
  struct Row {
    std::string label;
    std::string at;  // the progress message at which the fault is made
    bool cancel;
  };
  for (const Row& row : {
           Row{"cancel after the first shards are stored", "saving RDP repair metadata", true},
           Row{"cancel after the last group is linked", "writing RDP repair groups", true},
           Row{"chunk file changed after planning", "creating RepairSet", false},
       }) {
    std::stop_source stop;
    CallbackSink sink;
    bool done = false;
    sink.onReport = [&](const RepairProgress& p) {
      if (done || p.Message != row.at) return;
      done = true;
      if (row.cancel) {
        stop.request_stop();
      } else {
        const auto files = workspace_.ChunkFiles();
        std::ofstream(files.front(), std::ios::app) << "grown";
      }
    };
    if (row.cancel) {
      EXPECT_THROW(RepairPrepareService::Prepare(Request(), &sink, stop.get_token()),
                   OperationCanceledError)
          << row.label;
    } else {
      try {
        RepairPrepareService::Prepare(Request(), &sink);
        ADD_FAILURE() << row.label;
      } catch (const InvalidDataError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Normal CAS compressed length mismatch for "))
            << e.what();
      }
    }
    EXPECT_TRUE(done) << row.label;
    EXPECT_EQ(Count("RepairSet"), 0) << row.label;
    EXPECT_EQ(Count("RepairGroup"), 0) << row.label;
    EXPECT_EQ(Count("RepairGroupMember"), 0) << row.label;
    EXPECT_TRUE(ShardFiles().empty()) << row.label;
  }
}

// The groups of a batch are staged as unflushed temporary files, named together, then recorded in
// one transaction: a failure at either end of that takes back every file of the batch.
TEST_F(RepairPrepareServiceTest, AFailedBatchTransactionOrACancelMidBatchLeavesNoShardOrTemporary) {
  const auto temporaries = [this] {
    std::size_t count = 0;
    for (const std::string& file : ShardFiles()) count += file.find(".tmp_") != std::string::npos;
    return count;
  };
  struct Row {
    std::string label;
    std::string at;  // the progress message at which the fault is made
    int occurrence;  // which report of that message
    bool cancel;     // else the batch's transaction fails
  };
  for (const Row& row : {
           Row{"transaction fails after the batch's shards are named", "saving RDP repair metadata",
               1, false},
           Row{"cancel while the batch's first shards are staged", "encoding RDP repair group", 2,
               true},
       }) {
    std::stop_source stop;
    CallbackSink sink;
    int seen = 0;
    bool done = false;
    sink.onReport = [&](const RepairProgress& p) {
      if (done || p.Message != row.at || ++seen < row.occurrence) return;
      done = true;
      const auto files = ShardFiles();
      if (row.cancel) {
        // The first group's two shards are written but have no name yet.
        EXPECT_EQ(files.size(), 2u) << row.label;
        EXPECT_EQ(temporaries(), 2u) << row.label;
        stop.request_stop();
      } else {
        // Both groups' four shards have their names, and nothing else is left in the folder.
        EXPECT_EQ(files.size(), 4u) << row.label;
        EXPECT_EQ(temporaries(), 0u) << row.label;
        RepairDb(Root(), RepairDbOpenMode::ExistingReadWrite)
            .Open()
            .Execute(
                "CREATE TRIGGER injected_failure BEFORE INSERT ON RepairGroup BEGIN "
                "SELECT RAISE(ABORT, 'injected failure'); END;");
      }
    };
    if (row.cancel) {
      EXPECT_THROW(RepairPrepareService::Prepare(Request(), &sink, stop.get_token()),
                   OperationCanceledError)
          << row.label;
    } else {
      EXPECT_THROW(RepairPrepareService::Prepare(Request(), &sink), SqliteError) << row.label;
      RepairDb(Root(), RepairDbOpenMode::ExistingReadWrite)
          .Open()
          .Execute("DROP TRIGGER injected_failure;");
    }
    EXPECT_TRUE(done) << row.label;
    EXPECT_EQ(Count("RepairSet"), 0) << row.label;
    EXPECT_EQ(Count("RepairGroup"), 0) << row.label;
    EXPECT_EQ(Count("RepairSetChunk"), 0) << row.label;
    EXPECT_EQ(Count("RepairShard"), 0) << row.label;
    EXPECT_TRUE(ShardFiles().empty()) << row.label;
  }
  // Nothing of the failed runs stands in the way of a complete one.
  const auto result = RepairPrepareService::Prepare(Request(), nullptr);
  EXPECT_EQ(result.CreatedRepairShardCount, 4);
  EXPECT_EQ(ShardFiles().size(), 4u);
}

// With many groups the writer records a batch while the encoder runs ahead, the shards it staged
// waiting for the next batch. A failure on either side, or a cancel, once a batch is recorded
// takes back every recorded batch and every staged file, those still on their way included.
TEST_F(RepairPrepareServiceTest, AFailureOrCancelAfterABatchIsRecordedTakesBackEveryFile) {
  for (int i = 0; i < 1500; ++i) {
    test::WriteFile(workspace_ / ("many/m" + std::to_string(i) + ".txt"),
                    "line " + std::to_string(i) + "\n");
  }
  workspace_.Save();
  enum class Fault { Cancel, NextBatchFails, ChunkFilesChange };
  struct Row {
    std::string label;
    Fault fault;
  };
  // The last row changes the chunk files for good.
  for (const Row& row : {
           Row{"cancel", Fault::Cancel},
           Row{"the next batch's transaction fails", Fault::NextBatchFails},
           Row{"chunk files change while later groups are encoded", Fault::ChunkFilesChange},
       }) {
    std::stop_source stop;
    CallbackSink sink;
    bool done = false;
    sink.onReport = [&](const RepairProgress& p) {
      if (done || p.Message != "writing RDP repair groups") return;
      done = true;
      EXPECT_GT(Count("RepairGroup"), 0) << row.label;
      EXPECT_LT(p.Current, p.Total) << row.label;
      switch (row.fault) {
        case Fault::Cancel:
          stop.request_stop();
          break;
        case Fault::NextBatchFails:
          RepairDb(Root(), RepairDbOpenMode::ExistingReadWrite)
              .Open()
              .Execute(
                  "CREATE TRIGGER injected_failure BEFORE INSERT ON RepairGroup BEGIN "
                  "SELECT RAISE(ABORT, 'injected failure'); END;");
          break;
        case Fault::ChunkFilesChange:
          // The encoder is at most a batch and a channel ahead: groups it has yet to read remain.
          for (const auto& file : workspace_.ChunkFiles()) {
            std::ofstream(file, std::ios::app) << "grown";
          }
          break;
      }
    };
    try {
      RepairPrepareService::Prepare(Request(), &sink, stop.get_token());
      ADD_FAILURE() << row.label << ": prepare succeeded";
    } catch (const OperationCanceledError&) {
      EXPECT_EQ(row.fault, Fault::Cancel) << row.label;
    } catch (const SqliteError&) {
      EXPECT_EQ(row.fault, Fault::NextBatchFails) << row.label;
      RepairDb(Root(), RepairDbOpenMode::ExistingReadWrite)
          .Open()
          .Execute("DROP TRIGGER injected_failure;");
    } catch (const InvalidDataError& e) {
      EXPECT_EQ(row.fault, Fault::ChunkFilesChange) << row.label;
      EXPECT_TRUE(std::string(e.what()).starts_with("Normal CAS compressed length mismatch for "))
          << e.what();
    }
    EXPECT_TRUE(done) << row.label;
    EXPECT_EQ(Count("RepairSet"), 0) << row.label;
    EXPECT_EQ(Count("RepairGroup"), 0) << row.label;
    EXPECT_EQ(Count("RepairShard"), 0) << row.label;
    EXPECT_TRUE(ShardFiles().empty()) << row.label << ": " << *ShardFiles().begin();
  }
}

TEST_F(RepairPrepareServiceTest, RefusesADirtySourceAndANewerRepairDb) {
  fs::remove(workspace_.ChunkFiles().front());
  try {
    RepairPrepareService::Prepare(Request(), nullptr);
    ADD_FAILURE() << "a dirty source was prepared";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "source snapshot is not clean. missing chunks: 1, corrupted chunks: 0");
  }
  EXPECT_EQ(Count("RepairSet"), 0);

  const std::string db = (RepairRoot() / "repair.db").string();
  RepairDb(Root(), RepairDbOpenMode::ExistingReadWrite).Open().Execute("PRAGMA user_version=2;");
  const std::string before = test::ReadFile(db);
  EXPECT_THROW(RepairPrepareService::Prepare(Request(), nullptr), UnsupportedSchemaError);
  EXPECT_EQ(test::ReadFile(db), before);
}

}  // namespace
}  // namespace kovra
