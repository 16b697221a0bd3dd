/*
 * Builds repair databases with the sqlite3 program and reads them back through the repair store.
 * The store finds the file through the path service, so the tests write to the path that the same
 * service returns. They check the order and filtering of the sets, the empty results for a missing
 * database or table, and the waiting on a short lock.
 */
#include "gui/read/repository/SqliteGuiRepairStore.h"

#include <gtest/gtest.h>

#include "gui/support/KovraWorkspace.h"
#include "gui/support/SqliteLockWaitWatch.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::KovraWorkspace;

// Insert fills the columns by position, so their order here must match its VALUES list.
constexpr const char* kSchema =
    "CREATE TABLE RepairSet (id INTEGER PRIMARY KEY, source_snapshot_id TEXT NOT NULL, space TEXT "
    "NOT NULL, source_chunk_count INTEGER NOT NULL, source_total_bytes INTEGER NOT NULL, "
    "source_cas_physical_bytes INTEGER NOT NULL, repair_shard_bytes INTEGER NOT NULL, "
    "padding_bytes INTEGER NOT NULL, segment_padding_bytes INTEGER NOT NULL, group_count INTEGER "
    "NOT NULL, data_shard_count INTEGER NOT NULL, parity_shard_count INTEGER NOT NULL, "
    "virtual_zero_count INTEGER NOT NULL, source_verified_at TEXT NOT NULL, source_state TEXT NOT "
    "NULL, strategy_id TEXT NOT NULL, algorithm_id TEXT NOT NULL, algorithm_version INTEGER NOT "
    "NULL, status TEXT NOT NULL, created_at TEXT NOT NULL, completed_at TEXT);";

// completed goes into the statement as SQL, unlike the other texts, which get quotes here: pass
// "NULL" for no value and "'done'" for a text.
std::string Insert(int id, const char* snapshot, const char* space, const char* status,
                   const char* completed) {
  return "INSERT INTO RepairSet VALUES (" + std::to_string(id) + ", '" + snapshot + "', '" +
         space + "', 3, 300, 200, 100, 4, 5, 1, 2, 2, 1, 'v', 'clean', 'sg1', 'xor+gf', 1, '" +
         status + "', 'c', " + completed + ");";
}

class RepairStoreTest : public ::testing::Test {
 protected:
  std::string Db() const { return paths_.GetRepairDbPath(workspace_.Str()); }
  void Create(const std::string& sql) {
    // sqlite3 creates the database file but not its folder, so the folder has to be there first.
    std::filesystem::create_directories(std::filesystem::path(Db()).parent_path());
    ASSERT_EQ(test::RunProcess({"/usr/bin/sqlite3", Db(), sql}).exitCode, 0);
  }

  KovraWorkspace workspace_;
  // Declared before store_, which is built from it.
  KovraGuiPathService paths_;
  SqliteGuiRepairStore store_{paths_};
};

TEST_F(RepairStoreTest, ListsSpacesAndSetsInTheirOrderWithoutChangingTheDatabase) {
  // The ids go in as 3, 1, 2, 4, 5, so a result in insertion order would not pass. Set 5 has a
  // blank space name, which ListSpaces leaves out.
  Create(std::string(kSchema) + Insert(3, "20250102T000000000Z_b", "main", "complete", "'done'") +
         Insert(1, "20250101T000000000Z_a", "main", "COMPLETE", "NULL") +
         Insert(2, "20250102T000000000Z_b", "main", "building", "NULL") +
         Insert(4, "20250103T000000000Z_c", "dev", "complete", "NULL") +
         Insert(5, "20250103T000000000Z_c", " ", "complete", "NULL"));
  const auto before = workspace_.RepositoryBytes();
  EXPECT_EQ(store_.ListSpaces(workspace_.Str()), (std::vector<std::string>{"dev", "main"}));
  const auto sets = store_.ListRepairSets(" " + workspace_.Str(), "  ");
  std::vector<std::string> rows;
  // The absent completion time becomes the word NULL, so it can be told from an empty text.
  for (const auto& set : sets) {
    rows.push_back(std::to_string(set.Id) + "|" + set.SourceSnapshotId + "|" + set.Status + "|" +
                   set.CompletedAt.value_or("NULL") + "|" + (set.IsComplete() ? "1" : "0"));
  }
  // The newest snapshot comes first, and sets of the same snapshot follow by rising id, so 2
  // precedes 3. IsComplete goes by the status, whatever its case: set 1 counts as complete without
  // a completion time.
  EXPECT_EQ(rows, (std::vector<std::string>{"2|20250102T000000000Z_b|building|NULL|0",
                                            "3|20250102T000000000Z_b|complete|done|1",
                                            "1|20250101T000000000Z_a|COMPLETE|NULL|1"}));
  EXPECT_EQ(sets[0].AlgorithmId, "xor+gf");
  // Neighbouring columns hold 300, 200 and 100, so a mix-up of columns would show here.
  EXPECT_EQ(sets[0].SourceCasPhysicalBytes, 200);
  // The space name is trimmed but compared with its case: " dev " finds set 4, "DEV" finds
  // nothing.
  EXPECT_EQ(store_.ListRepairSets(workspace_.Str(), " dev ").size(), 1u);
  EXPECT_TRUE(store_.ListRepairSets(workspace_.Str(), "DEV").empty());
  EXPECT_EQ(workspace_.ChangedSince(before), std::vector<std::string>{});
}

TEST_F(RepairStoreTest, ReadsNothingFromAMissingDatabaseOrOneWithoutTheTable) {
  EXPECT_TRUE(store_.ListSpaces(workspace_.Str()).empty());
  EXPECT_TRUE(store_.ListRepairSets(workspace_.Str(), "main").empty());
  EXPECT_TRUE(store_.ListSpaces(" ").empty());
  EXPECT_FALSE(std::filesystem::exists(Db())) << "reading never creates repair.db";
  // Makes a valid database without RepairSet; that too reads as empty and raises no error.
  Create("CREATE TABLE Other (x);");
  EXPECT_TRUE(store_.ListSpaces(workspace_.Str()).empty());
  EXPECT_TRUE(store_.ListRepairSets(workspace_.Str(), "main").empty());
}

TEST_F(RepairStoreTest, EveryReadWaitsOutALockHeldForAMoment) {
  Create(std::string(kSchema) + Insert(1, "20250101T000000000Z_a", "main", "complete", "NULL"));
  // An empty list would look like a workspace without repair sets, so each check asks for the one
  // row inserted above.
  const test::CheckedRead reads[] = {
      {"spaces", [&] { return store_.ListSpaces(workspace_.Str()).size() == 1; }},
      {"sets", [&] { return store_.ListRepairSets(workspace_.Str(), "main").size() == 1; }},
  };
  test::ExpectEveryReadWaitsOutALock(Db(), reads);
}

}  // namespace
}  // namespace kovra::gui
