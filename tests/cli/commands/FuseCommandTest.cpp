#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/InteractiveProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunKovra;
using test::SnapshotIdOf;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

// A workspace with two saves: the older one (@1) and the newest (@0) disagree on a.txt, on d/x
// and on "kind", which is a file in the older save and a folder in the newer.
class FuseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "one");
    WriteFile(w_ / "only1.txt", "only in the first");
    WriteFile(w_ / "d/x", "one");
    WriteFile(w_ / "kind", "a file first");
    older_ = w_.Save();
    fs::remove(w_ / "only1.txt");
    fs::remove(w_ / "kind");
    WriteFile(w_ / "a.txt", "two");
    WriteFile(w_ / "only2.txt", "only in the second");
    WriteFile(w_ / "d/x", "two");
    WriteFile(w_ / "d/y", "new");
    WriteFile(w_ / "kind/inner.txt", "a folder later");
    newer_ = w_.Save();
  }

  std::string Db() const { return (w_ / ".kovra/store/manifests/manifest.db").string(); }
  std::set<std::string> SnapshotFolders() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(w_ / ".kovra/snapshots/main")) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  // Path -> content hash of every file of a snapshot.
  std::map<std::string, std::string> Files(const std::string& id) const {
    ManifestDbReader reader(Db());
    const auto seq = reader.ResolveSnapshotById("main", id).Seq;
    std::map<std::string, std::string> files;
    for (const auto& f : reader.EnumerateFilesFromTree(seq)) files[f.RelativePath] = f.ContentHash;
    return files;
  }

  SnapshotWorkspace w_;
  std::string older_;
  std::string newer_;
};

TEST_F(FuseFixture, FusesTheUnionWithTheLeftSnapshotWinning) {
  const auto r = w_.Kovra({"fuse", "@1", "@0", "-m", "line one\nline two"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string id = SnapshotIdOf(r);
  const std::string folder = (w_ / ".kovra/snapshots/main" / id).string();
  EXPECT_EQ(r.out, "Mode        : fuse\n"
                   "Type        : cas(manifestdb)\n"
                   "Space       : main\n"
                   "Snapshot    : " + id + "\n"
                   "Left        : @1  (space main) -> " + older_ + "\n"
                   "Right       : @0 (space main) -> " + newer_ + "\n"
                   "Rule        : left wins\n"
                   "ManifestDB  : " + Db() + "\n"
                   "Note        : " + folder + "/note.md\n");
  EXPECT_EQ(ReadFile(fs::path(folder) / "note.md"), "\xEF\xBB\xBFline one\r\nline two");

  const auto left = Files(older_);
  const auto right = Files(newer_);
  const auto fused = Files(id);
  const std::map<std::string, std::string> expected = {
      {"a.txt", left.at("a.txt")},          {"only1.txt", left.at("only1.txt")},
      {"only2.txt", right.at("only2.txt")}, {"d/x", left.at("d/x")},
      {"d/y", right.at("d/y")},             {"kind", left.at("kind")},
      {"kovraignore.json", left.at("kovraignore.json")},
  };
  EXPECT_EQ(fused, expected);
  EXPECT_EQ(w_.Sql("select status, file_count, dir_count from snapshots where snapshot_id='" +
                   id + "'"),
            "1|7|1");

  // Without -m the note is empty but for its byte-order mark; @0 is now the fused snapshot.
  const auto again = w_.Kovra({"fuse", "@0", "@0"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string selfId = SnapshotIdOf(again);
  EXPECT_EQ(ReadFile(w_ / ".kovra/snapshots/main" / selfId / "note.md"), "\xEF\xBB\xBF");
  EXPECT_EQ(w_.Sql("select count(distinct root_tree_hash) from snapshots where snapshot_id in "
                   "('" + id + "','" + selfId + "')"),
            "1");
}

TEST_F(FuseFixture, SpacesAreChosenPerSideAndOptionsIgnoreCase) {
  ASSERT_TRUE(fs::create_directories(w_ / ".kovra/snapshots/other"));
  const auto r = w_.Kovra({"fuse", older_.substr(0, 20), "@0", "--O-SPACE", "other", "-L", "main",
                           "--r-space", "main"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string id = SnapshotIdOf(r);
  EXPECT_NE(r.out.find("Space       : other\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Left        : " + older_.substr(0, 20) + "  (space main) -> " + older_),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(w_ / ".kovra/snapshots/other" / id));
  EXPECT_EQ(w_.Sql("select space, snapshot_root_rel from snapshots where snapshot_id='" + id + "'"),
            "other|.kovra/snapshots/other/" + id);
}

struct ErrorCase {
  std::vector<std::string> args;
  int exitCode;
  std::string firstLine;
  bool usage;
};

TEST_F(FuseFixture, UsageSpaceAndSelectorErrors) {
  const std::vector<ErrorCase> cases = {
      {{"fuse", "@0"}, 2, "Error: fuse requires two snapshot arguments.", true},
      {{"fuse", "@0", "@1", "-M", "x"}, 2, "Error: Unknown argument '-M'.", true},
      {{"fuse", "@0", "@1", "-o"}, 2, "Error: -o/--o-space requires a value.", true},
      {{"fuse", "@0", "@1", "--l-space"}, 2, "Error: -l/--l-space requires a value.", true},
      {{"fuse", "@0", "@1", "-r"}, 2, "Error: -r/--r-space requires a value.", true},
      {{"fuse", "@0", "@1", "--MESSAGE"}, 2, "Error: -m/--message requires a value.", true},
      {{"fuse", " ", "@1"}, 2,
       "Error: The snapshot selector is empty. Give @N, a snapshot id or a snapshot id prefix.",
       true},
      {{"fuse", "@0", "@1", "-o", "Main"}, 2, "Error: Invalid output space name 'Main'.", false},
      {{"fuse", "@0", "@1", "-l", ""}, 2, "Error: -l requires a non-blank value.", true},
      {{"fuse", "@0", "@1", "-r", "nope"}, 4, "Error: right space 'nope' does not exist.", false},
      {{"fuse", "@-1", "@0"}, 1, "Error: Invalid snapshot selector. Expected @<non-negative int>.",
       false},
      {{"fuse", "@x", "@0"}, 1, "Error: Invalid snapshot selector. Expected @<non-negative int>.",
       false},
      {{"fuse", "@", "@0"}, 1, "Error: Invalid snapshot selector. Expected @<n>.", false},
      {{"fuse", "@0", "@ 2"}, 4,
       "Error: Snapshot selector '@2' is out of range for space 'main'. Max is '@1'.", false},
      {{"fuse", "@0", "2099"}, 4, "Error: Snapshot '2099' not found in space 'main'.", false},
      {{"fuse", "@0", "2"}, 1, "", false},  // an ambiguous prefix
  };
  const auto before = SnapshotFolders();
  for (const auto& c : cases) {
    const auto r = w_.Kovra(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << " " << r.err;
    const std::string first = r.err.substr(0, r.err.find('\n'));
    if (!c.firstLine.empty()) {
      EXPECT_EQ(first, c.firstLine);
    }
    EXPECT_EQ(r.err.find("Usage:") != std::string::npos, c.usage) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(SnapshotFolders(), before);
}

TEST_F(FuseFixture, WorkspaceAndDatabaseChecks) {
  TempDir plain;
  const auto notWorkspace = test::RunKovra({"fuse", "@0", "@1"},
                                           test::ProcessOptions{.workingDirectory = plain.Path()});
  EXPECT_EQ(notWorkspace.exitCode, 4);
  EXPECT_EQ(notWorkspace.err,
            "Error: This directory is not a Kovra workspace.\n"
            "       Please run 'kovra init' first.\n");

  SnapshotWorkspace fresh;
  const auto noDb = fresh.Kovra({"fuse", "@0", "@1"});
  EXPECT_EQ(noDb.exitCode, 4);
  EXPECT_EQ(noDb.err, "Error: manifest.db not found: " +
                          (fresh / ".kovra/store/manifests/manifest.db").string() +
                          "\n       Run a save command that writes manifest.db first.\n");

  w_.Sql("update snapshots set is_windows=1 where snapshot_id='" + newer_ + "'");
  const auto windows = w_.Kovra({"fuse", "@1", newer_});
  EXPECT_EQ(windows.exitCode, 1);
  EXPECT_EQ(windows.err, "Error: Cannot fuse snapshots with different is_windows.\n"
                         "       Left : " + older_ + " (is_windows=False)\n"
                         "       Right: " + newer_ + " (is_windows=True)\n");
}

TEST_F(FuseFixture, AFailingFuseRemovesItsFolderAndAddsNoRow) {
  // A pending snapshot is no candidate: naming it by its id finds nothing to fuse.
  const std::string pending = "20991231T000000000Z_pending";
  w_.Sql("insert into snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
         "case_sensitive, created_utc_ticks, status) values('main', '" + pending +
         "', 'cas:1', '.kovra/snapshots/main/" + pending + "', 0, 1, 1, 0)");
  fs::create_directories(w_ / ".kovra/snapshots/main" / pending);
  const auto before = SnapshotFolders();
  const auto rows = w_.Sql("select count(*) from snapshots");

  const auto r = w_.Kovra({"fuse", pending, "@0"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(r.err.starts_with("Error: Snapshot '" + pending + "' not found")) << r.err;
  EXPECT_EQ(SnapshotFolders(), before);
  EXPECT_EQ(w_.Sql("select count(*) from snapshots where status = 1"), "2");
  EXPECT_LE(std::stoi(w_.Sql("select count(*) from snapshots")), std::stoi(rows));
}

TEST_F(FuseFixture, ACancelDuringTheFuseLeavesNoFolderAndNoRow) {
  const auto before = SnapshotFolders();
  const auto rows = w_.Sql("select count(*) from snapshots");
  std::optional<test::InteractiveProcess> fuse;
  {
    // Holding the database's write lock keeps the fuse waiting inside its transaction's
    // preparation while the cancel line arrives.
    SqliteConnection blocker(Db(), SqliteConnection::Mode::ReadWrite);
    SqliteTransaction hold(blocker);
    test::ProcessOptions options;
    options.workingDirectory = w_.Root();
    fuse.emplace(std::vector<std::string>{test::KovraBinary(), "fuse", "@1", "@0"}, options);
    // The snapshot folder appears once resolution is over and the fuse phase has begun.
    const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
    while (SnapshotFolders().size() == before.size()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << fuse->Wait().err;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fuse->WriteInput("cancel\n");
  }
  const auto r = fuse->Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.err.find("\nCanceled.\n"), std::string::npos) << r.err;
  EXPECT_EQ(SnapshotFolders(), before);
  EXPECT_EQ(w_.Sql("select count(*) from snapshots"), rows);
}

}  // namespace
}  // namespace kovra
