#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/space/SpaceService.h"
#include "support/RepoFixture.h"
#include "support/TempDir.h"

// Renames interrupted at every journal stage, with and without the database step committed.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kTemp = "__tmp_rename_0123456789abcdef0123456789abcdef";

enum class Folder { Old, Temp, New };
enum class Rows { Old, New, None, NoDatabase };

struct Interrupted {
  std::string name;
  int stage;
  Folder folder;  // where the space folder was when the run stopped
  Rows rows;      // whose rows manifest.db holds
  Folder expected;
};

void PrintTo(const Interrupted& c, std::ostream* os) { *os << c.name; }

class SpaceRecoveryTest : public ::testing::TestWithParam<Interrupted> {};

TEST_P(SpaceRecoveryTest, RecoversToAConsistentState) {
  const Interrupted& c = GetParam();
  TempDir workspace;
  RepoFixture repo(workspace.Path(), c.rows != Rows::NoDatabase);
  const fs::path snapshots = repo.Root() / "snapshots";
  const auto folderPath = [&](Folder f) {
    return snapshots / (f == Folder::Old ? "main" : f == Folder::New ? "work" : kTemp);
  };
  const std::string id = RepoFixture::IdAt(1735787045678);
  if (c.rows == Rows::Old || c.rows == Rows::New) {
    repo.AddSnapshot({.space = c.rows == Rows::Old ? "main" : "work", .id = id, .makeFolder = false});
  }
  WriteFile(folderPath(c.folder) / id / "note.md", "note\n");
  WriteFile(snapshots / "current", "main\n");
  WriteFile(repo.Root() / "tmp" / "space-rename.journal",
            "main\nwork\n" + kTemp + "\n" + std::to_string(c.stage) + "\n");

  SpaceService service(workspace.Str());
  service.RecoverPendingRename({});

  EXPECT_TRUE(fs::exists(folderPath(c.expected) / id / "note.md"));
  for (Folder other : {Folder::Old, Folder::Temp, Folder::New}) {
    if (other != c.expected) {
      EXPECT_FALSE(fs::exists(folderPath(other)));
    }
  }
  EXPECT_EQ(ReadFile(snapshots / "current"), c.expected == Folder::New ? "work\n" : "main\n");
  EXPECT_FALSE(fs::exists(service.JournalPath()));
  if (c.rows != Rows::NoDatabase) {
    // Recovery never changes the database: the folder follows the rows.
    EXPECT_EQ(repo.QueryInt("SELECT COUNT(*) FROM snapshots"),
              c.rows == Rows::None ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, SpaceRecoveryTest,
    ::testing::Values(
        Interrupted{"Stage0BeforeTheMove", 0, Folder::Old, Rows::Old, Folder::Old},
        Interrupted{"Stage0AfterTheMove", 0, Folder::Temp, Rows::Old, Folder::Old},
        Interrupted{"Stage0NoRows", 0, Folder::Temp, Rows::None, Folder::Old},
        Interrupted{"Stage1DatabaseNotCommitted", 1, Folder::Temp, Rows::Old, Folder::Old},
        Interrupted{"Stage1DatabaseCommitted", 1, Folder::Temp, Rows::New, Folder::New},
        Interrupted{"Stage1NoDatabase", 1, Folder::Temp, Rows::NoDatabase, Folder::Old},
        Interrupted{"Stage2Committed", 2, Folder::Temp, Rows::New, Folder::New},
        Interrupted{"Stage2NoRows", 2, Folder::Temp, Rows::None, Folder::New},
        Interrupted{"Stage2NoDatabase", 2, Folder::Temp, Rows::NoDatabase, Folder::New},
        Interrupted{"Stage3FixesThePointer", 3, Folder::New, Rows::New, Folder::New}),
    [](const auto& info) { return info.param.name; });

class SpaceServiceTest : public ::testing::Test {
 protected:
  SpaceServiceTest() : repo_(workspace_.Path()) {
    fs::create_directories(repo_.Root() / "snapshots" / "main");
  }
  fs::path JournalPath() const { return repo_.Root() / "tmp" / "space-rename.journal"; }

  TempDir workspace_;
  RepoFixture repo_;
};

TEST_F(SpaceServiceTest, AnInterruptedRenameIsFinishedBeforeTheNextRenameGoesOn) {
  const std::string id = RepoFixture::IdAt(1735787045678);
  repo_.AddSnapshot({.space = "work", .id = id, .makeFolder = false});
  WriteFile(repo_.Root() / "snapshots" / kTemp / id / "note.md", "note\n");
  fs::remove(repo_.Root() / "snapshots" / "main");
  WriteFile(JournalPath(), "main\nwork\n" + kTemp + "\n1\n");

  SpaceService service(workspace_.Str());
  service.Rename("work", "final", {});
  EXPECT_TRUE(fs::exists(repo_.Root() / "snapshots" / "final" / id / "note.md"));
  EXPECT_EQ(repo_.QueryText("SELECT snapshot_root_rel FROM snapshots"),
            ".kovra/snapshots/final/" + id);
  EXPECT_FALSE(fs::exists(JournalPath()));
}

TEST_F(SpaceServiceTest, ABrokenJournalBlocksRenameAndDeleteUntilRemoved) {
  fs::create_directories(repo_.Root() / "snapshots" / "spare");
  SpaceService service(workspace_.Str());
  const std::string message = "invalid space rename journal: " + service.JournalPath();
  const std::vector<std::string> journals = {"main\nwork\n \n1\n", "main\n",
                                             "../x\nwork\n" + kTemp + "\n",
                                             "main\nwork\n../../escape\n2\n"};
  for (const std::string& text : journals) {
    WriteFile(JournalPath(), text);
    try {
      service.Rename("main", "other", {});
      ADD_FAILURE() << "rename ran with journal " << text;
    } catch (const InvalidOperationError& e) {
      EXPECT_EQ(e.what(), message);
    }
    try {
      service.Delete("spare", {});
      ADD_FAILURE() << "delete ran with journal " << text;
    } catch (const InvalidOperationError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_TRUE(fs::is_directory(repo_.Root() / "snapshots" / "main"));
  fs::remove(JournalPath());
  service.Delete("spare", {});
  EXPECT_FALSE(fs::exists(repo_.Root() / "snapshots" / "spare"));
}

TEST_F(SpaceServiceTest, TempFolderBesideTheOldOneIsAnInconsistentState) {
  fs::create_directories(repo_.Root() / "snapshots" / kTemp);
  WriteFile(JournalPath(), "main\nwork\n" + kTemp + "\n1\n");
  SpaceService service(workspace_.Str());
  EXPECT_THROW(
      {
        try {
          service.RecoverPendingRename({});
        } catch (const InvalidOperationError& e) {
          EXPECT_NE(std::string(e.what()).find("inconsistent directory state"), std::string::npos);
          throw;
        }
      },
      InvalidOperationError);
  EXPECT_TRUE(fs::exists(JournalPath()));
}

TEST_F(SpaceServiceTest, AFailedDatabaseStepMovesTheFolderBack) {
  const std::string id = RepoFixture::IdAt(1735787045678);
  repo_.AddSnapshot({.space = "main", .id = id});
  // A trigger makes the update of the tombstone table fail inside the rename transaction.
  repo_.Execute(
      "INSERT INTO snapshot_tombstones(seq, space, snapshot_id, version, snapshot_root_rel, "
      "is_windows, case_sensitive, created_utc_ticks, deleted_utc_ticks) "
      "VALUES(99, 'main', 'old', 'cas:1', 'x', 0, 1, 0, 0);"
      "CREATE TRIGGER refuse BEFORE UPDATE ON snapshot_tombstones "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  SpaceService service(workspace_.Str());
  try {
    service.Rename("main", "work", {});
    FAIL() << "rename succeeded";
  } catch (const InvalidOperationError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "failed to update manifest db for space rename: 'main' -> 'work' (db: "),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::exists(repo_.Root() / "snapshots" / "main" / id / "note.md"));
  EXPECT_FALSE(fs::exists(repo_.Root() / "snapshots" / "work"));
  EXPECT_EQ(repo_.QueryText("SELECT space FROM snapshots"), "main");
  EXPECT_FALSE(fs::exists(JournalPath()));
}

TEST_F(SpaceServiceTest, ResolveEffectiveSpaceNamesItsSource) {
  SpaceService service(workspace_.Str());
  EXPECT_EQ(service.ResolveEffectiveSpace().Source, "default");
  EXPECT_EQ(service.ResolveEffectiveSpace().Name, "main");
  WriteFile(repo_.Root() / "snapshots" / "current", "\xEF\xBB\xBF  work \r\n");
  EXPECT_EQ(service.ResolveEffectiveSpace().Name, "work");
  EXPECT_EQ(service.ResolveEffectiveSpace().Source, "current-file");
  EXPECT_EQ(service.ResolveEffectiveSpace("x").Source, "cli");
  WriteFile(repo_.Root() / "snapshots" / "current", " \n");
  EXPECT_EQ(service.ResolveEffectiveSpace().Name, "main");
}

}  // namespace
}  // namespace kovra::test
