#include "core/repair/RepairClearService.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/repair/RawRepairShardStore.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairDbSchema.h"
#include "core/repair/RepairLayout.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

using RecordingSink = test::RecordingSink<RepairProgress>;

std::vector<std::string> Messages(const RecordingSink& sink) {
  std::vector<std::string> messages;
  for (const auto& r : sink.values) messages.push_back(r.Message.value_or(""));
  return messages;
}

// Two spaces of repair data. Set "main" uses groups A and B, set "docs" uses B and C, group D is
// used by no set. Group C's first shard has the same bytes as group A's first, so both rows name
// one file. One more shard file has no row at all.
class RepairClearServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RepairLayout::Ensure(Root());
    RepairDbSchema::Ensure(db_.DbPath());
    const std::int64_t main = AddSet("main", "20250102T000000000Z_m");
    const std::int64_t docs = AddSet("docs", "20250103T000000000Z_d");
    groupA_ = AddGroup("A", {"shared parity", "a-q"}, {main});
    groupB_ = AddGroup("B", {"b-p", "b-q"}, {main, docs});
    groupC_ = AddGroup("C", {"shared parity", "c-q"}, {docs});
    groupD_ = AddGroup("D", {"d-p", "d-q"}, {});
    orphan_ = store_.StoreShard(Bytes("orphan")).ShardHash;
  }

  std::string Root() const { return dir_.Str(); }

  std::int64_t AddSet(const std::string& space, const std::string& snapshot) {
    const std::int64_t id = db_.InsertRdpRepairSetBuilding(
        {1, space, snapshot}, fmt::format("{:064X}", space.size()), 1, 1, 1, UtcTicks::Now());
    db_.CompleteRdpRepairSet(id, RdpRepairPlan{}, UtcTicks::Now());
    return id;
  }

  std::int64_t AddGroup(const std::string& key, const std::vector<std::string>& shardTexts,
                        const std::vector<std::int64_t>& sets) {
    RdpRepairPlanGroup group;
    group.GroupKey = key;
    group.CodingKind = "rdp_2_2";
    group.DataSlotCount = 2;
    group.ParitySlotCount = 2;
    RdpRepairPlanMember member;
    member.ChunkHash = fmt::format("{:064X}", key[0]);
    group.Members = {member};
    std::vector<RepairPreparedShard> shards;
    for (const std::string& text : shardTexts) {
      const auto stored = store_.StoreShard(Bytes(text));
      shards.push_back(
          {static_cast<std::int32_t>(shards.size()), stored.ShardHash, stored.ShardLength});
      hashesByText_[text] = stored.ShardHash;
    }
    const std::int64_t id = db_.InsertRdpGroupComplete(group, shards, UtcTicks::Now());
    for (const std::int64_t set : sets) db_.LinkRepairSetGroupWithChunks(set, id, group.Members);
    return id;
  }

  // The texts of the shard files still stored.
  std::set<std::string> StoredTexts() const {
    std::set<std::string> texts;
    for (const auto& hash : store_.ListShardHashes()) {
      const auto bytes = store_.LoadShard(hash);
      texts.emplace(bytes.begin(), bytes.end());
    }
    return texts;
  }
  std::int64_t Count(const std::string& table) const {
    return *db_.Open().QueryInt64("SELECT count(*) FROM " + table + ";");
  }
  std::vector<fs::path> StagingFolders() const {
    std::vector<fs::path> folders;
    const fs::path root = dir_ / ".kovra/tmp/repair/rollback";
    if (!fs::exists(root)) return folders;
    for (const auto& entry : fs::directory_iterator(root)) folders.push_back(entry.path());
    return folders;
  }
  static bool HoldsNoFile(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_directory()) return false;
    }
    return true;
  }
  RepairClearRequest Request(std::optional<std::string> space, bool force) const {
    return {Root(), space, !space.has_value(), !force, force};
  }

  TempDir dir_;
  RepairDb db_{dir_.Str(), RepairDbOpenMode::CreateReadWrite};
  RawRepairShardStore store_{dir_.Str()};
  std::map<std::string, std::string> hashesByText_;
  std::int64_t groupA_ = 0, groupB_ = 0, groupC_ = 0, groupD_ = 0;
  std::string orphan_;
};

const std::set<std::string> kAllTexts = {"shared parity", "a-q", "b-p", "b-q",
                                         "c-q",           "d-p", "d-q", "orphan"};

TEST_F(RepairClearServiceTest, OneSpaceKeepsWhatAnotherSpaceStillUses) {
  const std::string before = ReadFile(db_.DbPath());
  const auto dry = RepairClearService().Clear(Request("main", false), nullptr);
  EXPECT_EQ(ReadFile(db_.DbPath()), before);
  EXPECT_EQ(StoredTexts(), kAllTexts);
  EXPECT_TRUE(StagingFolders().empty());

  const auto forced = RepairClearService().Clear(Request("main", true), nullptr);
  // Only group A goes; its first shard file is group C's too and stays.
  EXPECT_EQ(forced, (RepairClearResult{"space 'main'", false, 1, 1, 2, 1, 3, 1, 1, 1}));
  RepairClearResult expectedDry = forced;
  expectedDry.DryRun = true;
  expectedDry.DeletedRepairSetRows = expectedDry.DeletedRepairGroupRows = 0;
  expectedDry.DeletedRepairShardFiles = 0;
  EXPECT_EQ(dry, expectedDry);

  std::set<std::string> left = kAllTexts;
  left.erase("a-q");
  EXPECT_EQ(StoredTexts(), left);
  EXPECT_EQ(db_.ListAllRdpGroupIds(), (std::vector<std::int64_t>{groupB_, groupC_, groupD_}));
  EXPECT_EQ(db_.ListRepairSetSummaries(std::nullopt).size(), 1u);
  EXPECT_EQ(Count("RepairSetGroup"), 2);
  ASSERT_EQ(StagingFolders().size(), 1u);
  EXPECT_TRUE(StagingFolders()[0].filename().string().starts_with("clear-"));
  EXPECT_TRUE(HoldsNoFile(StagingFolders()[0]));

  // Space names are matched exactly.
  const auto other = RepairClearService().Clear(Request("Docs", true), nullptr);
  EXPECT_EQ(other.RepairSetRows, 0);
  EXPECT_EQ(other.DeletedRepairShardFiles, 0);
}

TEST_F(RepairClearServiceTest, AllSpacesRemovesEverythingAndEmptiesTheDatabase) {
  const auto dry = RepairClearService().Clear(Request(std::nullopt, false), nullptr);
  EXPECT_EQ(dry.RepairShardFiles, 8);
  EXPECT_EQ(StoredTexts(), kAllTexts);

  RecordingSink sink;
  const auto forced = RepairClearService().Clear(Request(std::nullopt, true), &sink);
  EXPECT_EQ(forced.Scope, "all spaces");
  EXPECT_EQ(forced.RepairSetRows, 2);
  EXPECT_EQ(forced.RepairGroupRows, 4);
  EXPECT_EQ(forced.RepairShardRows, 8);
  EXPECT_EQ(forced.RepairShardFiles, 8);
  EXPECT_EQ(forced.DeletedRepairSetRows, 2);
  EXPECT_EQ(forced.DeletedRepairGroupRows, 4);
  EXPECT_EQ(forced.DeletedRepairShardFiles, 8);
  EXPECT_EQ(forced.RepairShardBytes, dry.RepairShardBytes);
  EXPECT_TRUE(StoredTexts().empty());
  for (const std::string table : {"RepairSet", "RepairGroup", "RepairGroupMember", "RepairShard",
                                  "RepairSetGroup", "RepairSetChunk"}) {
    EXPECT_EQ(Count(table), 0) << table;
  }
  EXPECT_EQ(
      Messages(sink),
      (std::vector<std::string>{
          "starting repair clear", "loading RepairSets", "target RepairSets selected",
          "loading target RepairSet groups", "loading all RepairGroups", "all RepairGroups loaded",
          "loading repair shards for deletable groups", "loading repair shard files",
          "checking repair shard files", "staging repair shards", "staging repair shards",
          "deleting repair metadata", "repair clear complete"}));
  EXPECT_EQ(sink.values.back().Stage, RepairProgressStage::Completed);
  EXPECT_TRUE(sink.values.back().IsFinal);
  EXPECT_EQ(sink.values[2].Current, 2);
  EXPECT_EQ(sink.values[8].Current, 8);
  EXPECT_EQ(sink.values[8].CurrentBytes, dry.RepairShardBytes);
}

TEST_F(RepairClearServiceTest, AFailureBeforeTheCommitPutsEveryStagedShardBack) {
  struct Row {
    std::string label;
    std::optional<std::string> space;
    bool cancelWhileStaging;
  };
  for (const Row& row : {Row{"database failure, all spaces", std::nullopt, false},
                         Row{"database failure, one space", "main", false},
                         Row{"cancelled while staging", std::nullopt, true}}) {
    db_.Open().Execute(
        "DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER refuse BEFORE DELETE ON RepairSet "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    const std::string before = ReadFile(db_.DbPath());
    std::stop_source stop;
    RecordingSink sink;
    if (row.cancelWhileStaging) {
      db_.Open().Execute("DROP TRIGGER refuse;");
      sink.onReport = [&](const RepairProgress& p) {
        if (p.Message == "staging repair shards" && p.Current == 0) stop.request_stop();
      };
    }
    if (row.cancelWhileStaging) {
      EXPECT_THROW(RepairClearService().Clear(Request(row.space, true), &sink, stop.get_token()),
                   OperationCanceledError);
    } else {
      EXPECT_THROW(RepairClearService().Clear(Request(row.space, true), &sink), SqliteError)
          << row.label;
    }
    EXPECT_EQ(StoredTexts(), kAllTexts) << row.label;
    EXPECT_EQ(Count("RepairSet"), 2) << row.label;
    EXPECT_EQ(Count("RepairGroup"), 4) << row.label;
    for (const auto& folder : StagingFolders()) EXPECT_TRUE(HoldsNoFile(folder)) << row.label;
    if (!row.cancelWhileStaging) {
      EXPECT_EQ(ReadFile(db_.DbPath()), before) << row.label;
    }
  }
}

TEST_F(RepairClearServiceTest, WithoutRepairDbOnlyAllSpacesRemovesShardFiles) {
  fs::remove(db_.DbPath());
  RecordingSink sink;
  const auto one = RepairClearService().Clear(Request("main", true), &sink);
  EXPECT_EQ(one, (RepairClearResult{"space 'main'", false}));
  EXPECT_EQ(Messages(sink),
            (std::vector<std::string>{"starting repair clear", "repair clear complete"}));
  EXPECT_EQ(StoredTexts(), kAllTexts);
  EXPECT_TRUE(StagingFolders().empty());

  const auto dry = RepairClearService().Clear(Request(std::nullopt, false), nullptr);
  EXPECT_EQ(dry.RepairShardFiles, 8);
  EXPECT_EQ(dry.DeletedRepairShardFiles, 0);
  EXPECT_EQ(StoredTexts(), kAllTexts);

  const auto all = RepairClearService().Clear(Request(std::nullopt, true), nullptr);
  EXPECT_EQ(all.RepairShardFiles, 8);
  EXPECT_EQ(all.DeletedRepairShardFiles, 8);
  EXPECT_EQ(all.RepairSetRows + all.RepairGroupRows + all.RepairShardRows, 0);
  EXPECT_TRUE(StoredTexts().empty());
  ASSERT_EQ(StagingFolders().size(), 1u);
  EXPECT_TRUE(StagingFolders()[0].filename().string().starts_with("clear-no-db-"));
  EXPECT_TRUE(HoldsNoFile(StagingFolders()[0]));
  EXPECT_FALSE(fs::exists(db_.DbPath()));
}

TEST_F(RepairClearServiceTest, ABadRequestTouchesNothing) {
  const std::string scope =
      "repair clear requires exactly one scope: --space <space> or --all-spaces.";
  const std::string action = "repair clear requires exactly one action: --dry-run or --force.";
  struct Row {
    RepairClearRequest request;
    std::string message;
  };
  for (const Row& row : {
           Row{{Root(), "main", true, true, false}, scope},
           Row{{Root(), std::nullopt, false, true, false}, scope},
           Row{{Root(), "  ", false, false, true}, scope},
           Row{{Root(), "main", false, true, true}, action},
           Row{{Root(), std::nullopt, true, false, false}, action},
           Row{{" ", "main", false, false, true}, "Workspace root must not be null or empty."},
       }) {
    try {
      RepairClearService().Clear(row.request, nullptr);
      ADD_FAILURE() << row.message;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
  EXPECT_EQ(StoredTexts(), kAllTexts);
  EXPECT_EQ(Count("RepairSet"), 2);
}

TEST(RepairClearServiceProgressTest, ReportsOnStepsAndAtTheEnd) {
  struct Row {
    std::int64_t current, total, step;
    bool reported;
  };
  for (const Row& row : {Row{128, 300, 128, true}, Row{129, 300, 128, false},
                         Row{300, 300, 128, true}, Row{0, 0, 128, false}, Row{5, -1, 1, false}}) {
    RecordingSink sink;
    RepairClearService::ReportProgress(&sink, RepairProgressStage::Pruning, row.current, row.total,
                                       7, 0, "m", row.step);
    EXPECT_EQ(sink.values.size(), row.reported ? 1u : 0u) << row.current << "/" << row.total;
  }
  RepairClearService::ReportProgress(nullptr, RepairProgressStage::Pruning, 1, 1, 0, 0, "m", 1);
}

}  // namespace
}  // namespace kovra
