/*
 * Checks which RepairSet rows, repair groups and shard files a prune removes and which it must
 * keep. The fixture sets up two sets over the same two groups, so a test can take away one owner,
 * see the shared shards survive, then take away the other. RepairState is captured before a call
 * and compared afterwards to show that dry runs and failed prunes change neither shards nor
 * database. The staging folders show where shard files pass through during a real prune, which is
 * what makes putting them back possible.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairPrepareService.h"
#include "core/repair/RepairPruneService.h"
#include "support/PreparedRepairWorkspace.h"
#include "support/RecordingSink.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

using RecordingSink = test::RecordingSink<RepairProgress>;

// Snapshot "main" is prepared; space "docs" holds the same files, prepared too, so its set
// reuses both groups of "main".
class RepairPruneServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can count on two
  // RepairSet rows that share two groups.
  void SetUp() override {
    const auto& w = prepared_.Workspace();
    ASSERT_EQ(w.Kovra({"space", "create", "docs"}).exitCode, 0);
    const auto save = w.Kovra({"save", "--space", "docs"});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    const auto docs = RepairPrepareService::Prepare({Root(), "docs", "@0", 1}, nullptr);
    ASSERT_EQ(docs.ReusedGroupCount, 2);
  }
  std::string Root() const { return prepared_.Root(); }
  fs::path RepairFolder() const { return prepared_.Workspace().Root() / ".kovra/store/repair"; }
  // The shard files and the database's bytes (a read-only open may leave its empty -wal and
  // -shm files beside it).
  std::map<std::string, std::string> RepairState() const {
    auto state = test::DescribeTree(RepairFolder() / "shards", {});
    // Without a database the map has no "repair.db" key, so a database that appears or vanishes
    // breaks the comparison just as changed bytes do.
    if (fs::exists(RepairFolder() / "repair.db")) {
      state["repair.db"] = test::ReadFile(RepairFolder() / "repair.db");
    }
    return state;
  }
  RepairDb Db() const { return RepairDb(Root(), RepairDbOpenMode::ExistingReadWrite); }
  std::int64_t Count(const std::string& table) const {
    // count(*) gives one row even for an empty table, so there is a value to dereference.
    return *Db().Open().QueryInt64("SELECT count(*) FROM " + table + ";");
  }
  std::set<std::string> ShardHashes() const {
    std::set<std::string> hashes;
    // Collecting into a std::set drops duplicates and sorts the hashes, and the test that compares
    // them with OrphanRepairChunks depends on that order.
    for (const auto& group : prepared_.GroupShards()) hashes.insert(group.begin(), group.end());
    return hashes;
  }
  std::vector<fs::path> StagingFolders() const {
    std::vector<fs::path> folders;
    const fs::path root = prepared_.Workspace().Root() / ".kovra/tmp/repair/rollback";
    // directory_iterator throws on a missing folder, so a missing root is reported as no staging
    // folders.
    if (!fs::exists(root)) return folders;
    for (const auto& entry : fs::directory_iterator(root)) folders.push_back(entry.path());
    return folders;
  }
  void DeleteMainSnapshot() const {
    // A failing ASSERT returns from this helper only; the calling test would carry on.
    const auto r = prepared_.Workspace().Kovra({"delete", prepared_.SnapshotId()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  test::PreparedRepairWorkspace prepared_;
};

TEST_F(RepairPruneServiceTest, ADeletedSnapshotLosesItsSetButSharedGroupsStay) {
  DeleteMainSnapshot();
  const auto before = RepairState();
  const auto shards = ShardHashes();
  // An empty space means all spaces. Both requests must report the same single set, because the
  // snapshot of "docs" still exists and its set keeps both groups in use.
  for (const std::string space : {"main", ""}) {
    SCOPED_TRACE("space '" + space + "'");
    const auto dry = RepairPruneService::Prune({Root(), space, true}, nullptr);
    EXPECT_TRUE(dry.DryRun);
    ASSERT_EQ(dry.DeletedSnapshotSetCount(), 1);
    EXPECT_EQ(dry.DeletedSnapshotSets[0].SourceSnapshotId, prepared_.SnapshotId());
    EXPECT_EQ(dry.IncompleteSetCount(), 0);
    EXPECT_EQ(dry.OrphanRepairGroupCount(), 0);
    EXPECT_EQ(dry.OrphanRepairChunkCount(), 0);
    EXPECT_EQ(dry.DeletedRepairSetRows, 0);
    EXPECT_EQ(RepairState(), before);
    EXPECT_TRUE(StagingFolders().empty());
  }

  RecordingSink sink;
  const auto pruned = RepairPruneService::Prune({Root(), "main", false}, &sink);
  // Only the row of the set goes: two sets become one, while both groups and their shard files
  // remain for "docs".
  EXPECT_EQ(pruned.DeletedRepairSetRows, 1);
  EXPECT_EQ(pruned.DeletedRepairGroupRows, 0);
  EXPECT_EQ(pruned.DeletedRepairShardFiles, 0);
  EXPECT_EQ(Count("RepairSet"), 1);
  EXPECT_EQ(Count("RepairGroup"), 2);
  for (const auto& hash : shards) EXPECT_TRUE(fs::exists(prepared_.ShardFile(hash))) << hash;
  EXPECT_EQ(sink.values.back().Message, "repair prune complete");
  EXPECT_TRUE(sink.values.back().IsFinal);

  // With the last set gone every table is emptied and the ids start again.
  const auto r = prepared_.Workspace().Kovra({"delete", "--space", "docs", "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto all = RepairPruneService::Prune({Root(), "", false}, nullptr);
  EXPECT_EQ(all.DeletedRepairSetRows, 1);
  EXPECT_EQ(all.DeletedRepairGroupRows, 2);
  EXPECT_EQ(all.DeletedRepairShardFiles, 4);
  // The shared hashes come out of a std::set, so this equality also demands that the orphans are
  // listed in ascending order, without duplicates.
  EXPECT_EQ(all.OrphanRepairChunks, std::vector<std::string>(shards.begin(), shards.end()));
  EXPECT_GT(all.OrphanRepairBytes, 0);
  for (const std::string table : {"RepairSet", "RepairGroup", "RepairShard", "RepairSetChunk"}) {
    EXPECT_EQ(Count(table), 0) << table;
  }
  for (const auto& hash : shards) EXPECT_FALSE(fs::exists(prepared_.ShardFile(hash))) << hash;
  // Two sets were inserted before this one, so an id counter that merely went on would give 3
  // instead of 1.
  EXPECT_EQ(Db().InsertRdpRepairSetBuilding({1, "main", "x"}, std::string(64, 'A'), 0, 0, 0,
                                            UtcTicks::Now()),
            1);
}

TEST_F(RepairPruneServiceTest, ASetBeingBuiltGoesAndAnUnlinkedShardOnlyWithoutASpace) {
  // The row is inserted but never completed, which is the state an interrupted preparation leaves
  // behind. It belongs to "main", so a prune of that space alone must find it.
  const std::int64_t building = Db().InsertRdpRepairSetBuilding(
      {1, "main", prepared_.SnapshotId()}, std::string(64, 'B'), 0, 0, 0, UtcTicks::Now());
  // This shard file has no row in the database, so no space can be named as its owner.
  test::WriteFile(prepared_.ShardFile(std::string(64, 'C')), "stray");

  const auto main = RepairPruneService::Prune({Root(), "main", false}, nullptr);
  ASSERT_EQ(main.IncompleteSetCount(), 1);
  EXPECT_EQ(main.IncompleteSets[0].Id, building);
  EXPECT_EQ(main.DeletedSnapshotSetCount(), 0);
  EXPECT_EQ(main.DeletedRepairSetRows, 1);
  EXPECT_EQ(main.OrphanRepairChunkCount(), 0);
  EXPECT_TRUE(fs::exists(prepared_.ShardFile(std::string(64, 'C'))));
  // Three rows less the unfinished one leave the two complete sets from SetUp.
  EXPECT_EQ(Count("RepairSet"), 2);

  // A blank space counts as empty and so selects all spaces. The stray file is now an orphan, with
  // 5 bytes for the five letters of "stray".
  const auto all = RepairPruneService::Prune({Root(), " ", false}, nullptr);
  EXPECT_EQ(all.OrphanRepairChunks, std::vector<std::string>{std::string(64, 'C')});
  EXPECT_EQ(all.OrphanRepairBytes, 5);
  EXPECT_EQ(all.DeletedRepairShardFiles, 1);
  EXPECT_FALSE(fs::exists(prepared_.ShardFile(std::string(64, 'C'))));
  // Both real prunes leave a staging folder behind, also the first one, which deleted no shard
  // file.
  ASSERT_EQ(StagingFolders().size(), 2u);
}

TEST_F(RepairPruneServiceTest, WithoutRepairDbOnlyAllSpacesTouchesShardFiles) {
  fs::remove(RepairFolder() / "repair.db");
  const auto before = RepairState();
  // With no database, a single space has nothing to look up, so the result equals a default one
  // and the shard files stay.
  const auto main = RepairPruneService::Prune({Root(), "main", false}, nullptr);
  EXPECT_EQ(main, (RepairPruneResult{}));
  // Across all spaces, each of the four shard files is an orphan, since no row refers to it.
  const auto dry = RepairPruneService::Prune({Root(), "", true}, nullptr);
  EXPECT_EQ(dry.OrphanRepairChunkCount(), 4);
  EXPECT_EQ(dry.DeletedRepairShardFiles, 0);
  EXPECT_EQ(RepairState(), before);

  const auto all = RepairPruneService::Prune({Root(), "", false}, nullptr);
  EXPECT_EQ(all.OrphanRepairChunks, dry.OrphanRepairChunks);
  EXPECT_EQ(all.OrphanRepairBytes, dry.OrphanRepairBytes);
  EXPECT_EQ(all.DeletedRepairShardFiles, 4);
  for (const auto& hash : all.OrphanRepairChunks) {
    EXPECT_FALSE(fs::exists(prepared_.ShardFile(hash)));
  }
  // Two real prunes ran but one folder exists: the one limited to "main" staged nothing.
  ASSERT_EQ(StagingFolders().size(), 1u);
  EXPECT_TRUE(StagingFolders()[0].filename().string().starts_with("prune-no-db-"));
}

TEST_F(RepairPruneServiceTest, AFailedDeletionPutsEveryStagedShardBack) {
  DeleteMainSnapshot();
  const auto r = prepared_.Workspace().Kovra({"delete", "--space", "docs", "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Both snapshots are gone, so the prune wants to delete everything. The trigger makes SQLite
  // abort the deletion of the set rows, which forces the prune to undo its work on the files.
  Db().Open().Execute(
      "CREATE TRIGGER refuse BEFORE DELETE ON RepairSet "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
  // Taken after the trigger was created, as that changes the bytes of repair.db too.
  const auto before = RepairState();
  EXPECT_THROW(RepairPruneService::Prune({Root(), "", false}, nullptr), std::exception);
  EXPECT_EQ(RepairState(), before);
  ASSERT_EQ(StagingFolders().size(), 1u);
  // Staged shards lie in subfolders named after the first two characters of their hash. is_empty
  // throws on a missing path, so this shows that the subfolder was made and that its shards have
  // left it again.
  EXPECT_TRUE(fs::is_empty(StagingFolders()[0] / ShardHashes().begin()->substr(0, 2)));

  // The stop is requested before the call, so the prune meets a token that is already set.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(RepairPruneService::Prune({Root(), "", false}, nullptr, stop.get_token()),
               OperationCanceledError);
  // A blank root is an error, unlike a blank space.
  EXPECT_THROW(RepairPruneService::Prune({" ", "", false}, nullptr), ArgumentError);
}

}  // namespace
}  // namespace kovra
