/*
 * Runs snapshot deletes against a real repository on disk and checks both halves of the result:
 * the folder moved under tmp/trash and the manifest row moved to snapshot_tombstones. The fixture
 * builds one snapshot per test, and its helpers either flatten a failed delete into a list of
 * messages or confirm that folder, row and trash are as they were. Failures are provoked in the
 * folder move, in the database step and in the planning before them, to show that a delete takes
 * effect in both places or in neither.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/AggregateError.h"
#include "core/common/KovraErrors.h"
#include "core/delete/SnapshotDeleteService.h"
#include "support/RecordingSink.h"
#include "support/RepoFixture.h"
#include "support/TempDir.h"
#include "support/WithoutPermissionOverride.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// The messages of an aggregate's inner errors, each followed by its nested causes.
std::vector<std::string> Chain(const AggregateError& error) {
  // The order is outermost first within each inner error, so a test can index from the front for
  // the wrapper and use back() for the root cause. A null nested pointer ends the walk.
  std::vector<std::string> messages;
  for (const auto& inner : error.InnerErrors()) {
    std::exception_ptr current = inner;
    while (current) {
      // Kept outside the try so that the nested pointer outlives the handler; replacing current
      // while its exception is still being handled would mix up the two.
      std::exception_ptr next;
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        messages.emplace_back(e.what());
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
          next = nested->nested_ptr();
        }
      }
      current = next;
    }
  }
  return messages;
}

class SnapshotDeleteServiceTest : public ::testing::Test {
 protected:
  SnapshotDeleteServiceTest() : repo_(workspace_.Path()) {
    id_ = RepoFixture::IdAt(1735787045678);
    seq_ = repo_.AddSnapshot({.space = "main", .id = id_});
    // A content row that no delete should remove: the staging test expects it to be there still
    // once the snapshot row is gone.
    repo_.Execute("INSERT INTO contents(content_hash, bytes, first_seen_seq) VALUES('C', 1, 1);");
  }
  // The environment belongs to the whole process. Clearing it here, and not at the end of a test,
  // also covers a test that returns early from a failed ASSERT.
  ~SnapshotDeleteServiceTest() override { unsetenv("KOVRA_MANIFESTDB_TRIPWIRE"); }

  std::string SnapshotPath() const { return repo_.SnapshotPath("main", id_).string(); }
  fs::path TrashBase() const { return repo_.Root() / "tmp" / "trash" / "main" / id_; }
  std::int64_t Rows(const std::string& table) const {
    return repo_.QueryInt("SELECT COUNT(*) FROM " + table);
  }
  // Runs a delete that must fail and gives its messages.
  std::vector<std::string> FailingDelete() const {
    // Only AggregateError is caught, so another exception type escapes and fails the test. An
    // unexpected success returns an empty list, which is why callers assert the size before they
    // index.
    try {
      SnapshotDeleteService::Delete(SnapshotPath(), {}, {});
    } catch (const AggregateError& e) {
      EXPECT_STREQ(e.what(), "Snapshot delete encountered one or more errors.");
      return Chain(e);
    }
    ADD_FAILURE() << "the delete succeeded";
    return {};
  }
  // Reads the database as well as the disk, so it can't serve a test that has destroyed
  // manifest.db.
  void ExpectUntouched() const {
    EXPECT_TRUE(fs::exists(fs::path(SnapshotPath()) / "note.md"));
    EXPECT_EQ(Rows("snapshots"), 1);
    EXPECT_EQ(Rows("snapshot_tombstones"), 0);
    EXPECT_FALSE(fs::exists(TrashBase()));
  }

  // Must stay declared before repo_, which is constructed from its path and is destroyed before
  // the folder goes away.
  TempDir workspace_;
  RepoFixture repo_;
  std::string id_;
  std::int64_t seq_ = 0;
};

TEST_F(SnapshotDeleteServiceTest, StagesTheFolderAndTombstonesTheRow) {
  // Joins the row into one string so that a single comparison covers all the listed columns. In
  // SQL one NULL operand turns the whole concatenation into NULL, so the check that rowBefore is
  // not empty keeps the comparison from passing on two blanks.
  const std::string columns =
      "seq || '|' || space || '|' || snapshot_id || '|' || version || '|' || snapshot_root_rel "
      "|| '|' || is_windows || '|' || case_sensitive || '|' || created_utc_ticks || '|' || "
      "root_tree_hash || '|' || file_count || '|' || dir_count || '|' || symlink_count || '|' "
      "|| total_bytes";
  const std::string rowBefore = repo_.QueryText("SELECT " + columns + " FROM snapshots");
  std::vector<int> phases;
  test::RecordingSink<DeleteProgress> sink;
  sink.onReport = [&](const DeleteProgress& p) { phases.push_back(p.Phase); };
  SnapshotDeleteService::Delete(SnapshotPath(), &sink, {});

  // The phases are compared in the order they arrive, and that order is not numeric: 2 is reported
  // before 1.
  EXPECT_EQ(phases, (std::vector<int>{0, 2, 1, 3}));
  EXPECT_FALSE(fs::exists(SnapshotPath()));
  EXPECT_TRUE(fs::exists(TrashBase() / "snapshot-dir" / "note.md"));
  EXPECT_EQ(Rows("snapshots"), 0);
  EXPECT_EQ(Rows("contents"), 1);
  EXPECT_FALSE(rowBefore.empty());
  EXPECT_EQ(repo_.QueryText("SELECT " + columns + " FROM snapshot_tombstones"), rowBefore);
  // A coarse lower bound on the unit, not an exact time. The Unix epoch is already
  // 621355968000000000 in 100 ns ticks, so a value stored in Unix seconds or milliseconds would
  // fall far short.
  EXPECT_GT(repo_.QueryInt("SELECT deleted_utc_ticks FROM snapshot_tombstones"),
            600000000000000000);
}

TEST_F(SnapshotDeleteServiceTest, AnEarlierTrashRootIsNeverReused) {
  WriteFile(TrashBase() / "snapshot-dir" / "older.txt", "older\n");
  SnapshotDeleteService::Delete(SnapshotPath(), {}, {});
  EXPECT_EQ(ReadFile(TrashBase() / "snapshot-dir" / "older.txt"), "older\n");
  int suffixed = 0;
  for (const auto& entry : fs::directory_iterator(TrashBase().parent_path())) {
    const std::string name = entry.path().filename().string();
    // The 33 extra characters are the underscore and a 32-character suffix. The length test leaves
    // out the earlier root, whose name is the bare id.
    if (name.size() == id_.size() + 33 && name.rfind(id_ + "_", 0) == 0) {
      ++suffixed;
      EXPECT_TRUE(fs::exists(entry.path() / "snapshot-dir" / "note.md"));
    }
  }
  EXPECT_EQ(suffixed, 1);
}

TEST_F(SnapshotDeleteServiceTest, ARowWithoutAFolderIsStillTombstoned) {
  fs::remove_all(SnapshotPath());
  SnapshotDeleteService::Delete(SnapshotPath(), {}, {});
  EXPECT_EQ(Rows("snapshots"), 0);
  EXPECT_EQ(Rows("snapshot_tombstones"), 1);
  // With no folder to move, not even an empty trash root may be left behind.
  EXPECT_FALSE(fs::exists(TrashBase()));
  EXPECT_FALSE(fs::exists(repo_.Root() / "tmp" / "trash"));
}

TEST_F(SnapshotDeleteServiceTest, WithoutManifestDbOnlyTheFolderIsStaged) {
  fs::remove_all(repo_.Root() / "store");
  SnapshotDeleteService::Delete(SnapshotPath(), {}, {});
  EXPECT_TRUE(fs::exists(TrashBase() / "snapshot-dir" / "note.md"));
  // Opening the database in a creating mode would bring the store folder back, so its absence
  // shows that the delete did not do so.
  EXPECT_FALSE(fs::exists(repo_.Root() / "store"));
}

TEST_F(SnapshotDeleteServiceTest, AFailedDatabaseStepMovesTheFolderBack) {
  // The trigger aborts the row's DELETE inside SQLite, after the folder was staged. The delete
  // then has to undo both the move and any tombstone already written.
  repo_.Execute(
      "CREATE TRIGGER refuse BEFORE DELETE ON snapshots "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  const auto messages = FailingDelete();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Failed while staging delete to trash.");
  EXPECT_EQ(messages[1], "Failed to delete manifest-db entry for (main," + id_ + ") in '" +
                             repo_.DbPath() + "'.");
  EXPECT_NE(messages[2].find("refused by test"), std::string::npos) << messages[2];
  ExpectUntouched();
}

TEST_F(SnapshotDeleteServiceTest, AnUnreadableDatabaseFailsTheDeleteInsteadOfCountingAsMissing) {
  WriteFile(repo_.DbPath(), std::string(4096, 'x'));
  // A leftover write-ahead log could still supply valid pages in place of the overwritten ones,
  // and the database would then open as if intact.
  fs::remove(repo_.DbPath() + "-wal");
  fs::remove(repo_.DbPath() + "-shm");
  const auto messages = FailingDelete();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Failed while staging delete to trash.");
  EXPECT_TRUE(fs::exists(fs::path(SnapshotPath()) / "note.md"));
  EXPECT_FALSE(fs::exists(TrashBase()));
}

TEST_F(SnapshotDeleteServiceTest, TheTripwireRollsBackOnAForeignKeyViolation) {
  // The child row points at parent 7, which doesn't exist. Being the first row and the table's
  // first foreign key, it is reported as rowid=1 and fkid=0.
  repo_.Execute(
      "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
      "CREATE TABLE child(pid INTEGER REFERENCES parent(id));"
      "INSERT INTO child VALUES(7);");
  // A leading space keeps the value from counting as on, while upper case is accepted.
  setenv("KOVRA_MANIFESTDB_TRIPWIRE", " on", 1);
  EXPECT_FALSE(SnapshotDeleteService::IsManifestDbTripwireEnabled());
  setenv("KOVRA_MANIFESTDB_TRIPWIRE", "ON", 1);
  EXPECT_TRUE(SnapshotDeleteService::IsManifestDbTripwireEnabled());
  const auto messages = FailingDelete();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "manifest.db foreign_key_check failed: table=child rowid=1 parent=parent fkid=0");
  ExpectUntouched();

  // The violation is still in the database; with the check off it no longer stops the delete.
  setenv("KOVRA_MANIFESTDB_TRIPWIRE", " on", 1);
  SnapshotDeleteService::Delete(SnapshotPath(), {}, {});
  EXPECT_EQ(Rows("snapshot_tombstones"), 1);
}

TEST_F(SnapshotDeleteServiceTest, AFailedStagingDoesNotTouchTheDatabase) {
  RunWithoutPermissionOverride([&] {
    // Renaming an entry out of a directory needs write permission on that directory, so this makes
    // the move itself fail. The permission is put back before the first ASSERT, since a failed one
    // returns and would leave a folder that can't be cleaned up.
    fs::permissions(repo_.Root() / "snapshots" / "main", fs::perms::owner_write,
                    fs::perm_options::remove);
    const auto messages = FailingDelete();
    fs::permissions(repo_.Root() / "snapshots" / "main", fs::perms::owner_write,
                    fs::perm_options::add);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].rfind("Failed to stage snapshot path to trash: '" + SnapshotPath(), 0),
              0u)
        << messages[0];
  });
  ExpectUntouched();
}

TEST_F(SnapshotDeleteServiceTest, NothingIsStagedOutsideARepository) {
  TempDir outside;
  WriteFile(outside / "snap" / "file.txt", "keep\n");
  try {
    SnapshotDeleteService::Delete((outside / "snap").string(), {}, {});
    FAIL() << "the delete succeeded";
  } catch (const AggregateError& e) {
    const auto messages = Chain(e);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Failed to build trash plan.");
  }
  EXPECT_TRUE(fs::exists(outside / "snap" / "file.txt"));
  EXPECT_FALSE(fs::exists(outside / ".kovra"));
  // A search for a repository climbs through the parents, so the shared temporary folder is
  // checked too for a stray one.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / ".kovra"));
}

TEST_F(SnapshotDeleteServiceTest, CancellationBeforeStartChangesNothing) {
  std::stop_source source;
  source.request_stop();
  // Cancellation and a blank path arrive as their own types, not wrapped in an AggregateError as
  // failures of the delete are.
  EXPECT_THROW(SnapshotDeleteService::Delete(SnapshotPath(), {}, source.get_token()),
               OperationCanceledError);
  ExpectUntouched();
  EXPECT_THROW(SnapshotDeleteService::Delete(" ", {}, {}), ArgumentNullError);
}

}  // namespace
}  // namespace kovra::test
