/*
 * Checks the `space` subcommands by running the program in a temporary repository and comparing
 * exit code, output and error text, mostly word for word. The fixture prepares the repository
 * directly, with folders, snapshot rows and the current-space pointer file, so a test can also set
 * up states that the command itself would refuse to create. After a command the tests look at the
 * folders, the pointer and the database rows, since a space is spread over these and a rename has
 * to move them together. Across the tests, 2 stands for a usage error, 4 for something that does
 * not exist and 1 for other refusals.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands/SpaceCommand.h"
#include "support/ChildProcess.h"
#include "support/RepoFixture.h"
#include "support/TempDir.h"

// `kovra space` run as the real program on repositories made through the lower layers.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// The whole error output for a bad name, final newline included, because the tests compare it for
// equality.
const std::string kNameRule =
    "Invalid space name. Must match: [a-z][a-z0-9_-]{0,63} (e.g., 'main', 'work_a', "
    "'exp-01'). (Parameter 'name')\n";

class SpaceCommandTest : public ::testing::Test {
 protected:
  // The repository starts with an empty space `main` and no pointer file. Tests that depend on the
  // current space write the pointer themselves.
  SpaceCommandTest() : repo_(workspace_.Path()) { fs::create_directories(SpacePath("main")); }

  // `args` is a copy, so putting "space" in front leaves the caller's list alone. An empty `cwd`
  // means the workspace root.
  ProcessResult Space(std::vector<std::string> args, const fs::path& cwd = {}) const {
    args.insert(args.begin(), "space");
    ProcessOptions options;
    options.workingDirectory = cwd.empty() ? workspace_.Path() : cwd;
    return RunKovra(args, options);
  }
  fs::path SpacePath(const std::string& name) const { return repo_.Root() / "snapshots" / name; }
  // The pointer is a file among the space folders, which is why no space can be called `current`.
  fs::path PointerPath() const { return repo_.Root() / "snapshots" / "current"; }
  // Taken from the command class, so a changed usage text does not break the tests that expect it
  // in the output.
  std::string Usage() const { return std::string(SpaceCommand().Usage()); }

  // Must be declared before `repo_`: members are built in this order, and the repository needs the
  // path of an existing folder. They are destroyed in reverse, so the folder outlives the
  // repository.
  TempDir workspace_;
  RepoFixture repo_;
};

TEST_F(SpaceCommandTest, NoArgumentsPrintsTheHelpEvenOutsideAWorkspace) {
  TempDir elsewhere;
  const auto result = Space({}, elsewhere.Path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "List/Create/Use/Rename/Current/Delete spaces under .kovra/snapshots/<space>/\nUse:\n" +
                Usage() + "\n");
  fs::create_directories(workspace_ / "sub");
  // Parent folders are not searched: a command run in a subfolder of a valid workspace fails as if
  // there were no workspace.
  const auto nested = Space({"use", "main"}, workspace_ / "sub");
  EXPECT_EQ(nested.exitCode, 4);
  EXPECT_EQ(nested.err,
            "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' "
            "first.\n");
}

TEST_F(SpaceCommandTest, ListSortsValidSpacesAndMarksTheCurrentOne) {
  fs::create_directories(SpacePath("work"));
  // Neither this name nor `Bad` fits the name rule, one for its leading underscore, the other for
  // its capital letter, so the list must leave both out.
  fs::create_directories(SpacePath("__tmp_rename_0123456789abcdef0123456789abcdef"));
  fs::create_directories(SpacePath("Bad"));
  WriteFile(PointerPath(), "work\n");
  auto result = Space({"list"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "  main\n* work\n");
  EXPECT_EQ(Space({"current"}).out, "work\n");

  // The pointer still names `work` and the two misnamed folders are still there, yet the list must
  // come out empty: it shows existing, valid folders and does not invent an entry from the
  // pointer.
  fs::remove_all(SpacePath("main"));
  fs::remove_all(SpacePath("work"));
  result = Space({"list"});
  EXPECT_EQ(result.out, "(no spaces)\n");
}

TEST_F(SpaceCommandTest, UsageErrorsExitTwoWithoutTouchingTheRepository) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string out;
  };
  // Wrong argument counts and unknown subcommands also print a usage text on standard output;
  // unknown options print the error alone. `use a b` exits with 2 although no space `a` exists, so
  // arguments are counted before spaces are looked up. With two unknown options, the first is
  // reported.
  const std::vector<Case> cases = {
      {{"list", "extra"}, "too many arguments.\n", "Use:\n" + Usage() + "\n"},
      {{"LIST"}, "unknown subcommand: LIST\n", "Use:\n" + Usage() + "\n"},
      {{"create"}, "space name is required.\n", "Use:\nkovra space create <name>\n"},
      {{"use", "a", "b"}, "too many arguments.\n", "Use:\nkovra space use <name>\n"},
      {{"rename", "a"}, "old and new names are required.\n", "Use:\nkovra space rename <old> <new>\n"},
      {{"current", "x"}, "too many arguments.\n", "Use:\nkovra space current\n"},
      {{"delete"}, "space name is required.\n", "Use:\nkovra space delete <name>\n"},
      {{"create", "-x"}, "unknown option: -x\n", ""},
      {{"rename", "a", "-b"}, "unknown option: -b\n", ""},
      {{"rename", "-a", "-b"}, "unknown option: -a\n", ""},
  };
  for (const Case& c : cases) {
    const auto result = Space(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
  }
  // The fixture writes no pointer, so its absence shows that none of the rejected commands, `use`
  // among them, created one.
  EXPECT_FALSE(fs::exists(PointerPath()));
}

TEST_F(SpaceCommandTest, CreateAndUseWriteTheFolderAndThePointer) {
  auto result = Space({"create", "work"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "created space 'work'.\n");
  EXPECT_TRUE(fs::is_directory(SpacePath("work")));

  result = Space({"create", "work"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "space 'work' already exists.\n");

  // One name for each way to break the rule: a capital letter, a leading digit, a slash and a
  // space.
  for (const std::string bad : {"Main", "1abc", "a/b", "a b"}) {
    result = Space({"create", bad});
    EXPECT_EQ(result.exitCode, 1) << bad;
    EXPECT_EQ(result.err, kNameRule) << bad;
  }
  // `current` fits the name pattern, so it needs a check and a message of its own.
  result = Space({"create", "current"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "space name 'current' is reserved for the current-space pointer file.\n");

  result = Space({"use", "work"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "current space = 'work'.\n");
  EXPECT_EQ(ReadFile(PointerPath()), "work\n");
  // The exact listing shows that the refused creates left no folder and that writing the pointer
  // left no temporary file. It is sorted because directory iteration has no fixed order.
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(repo_.Root() / "snapshots")) {
    entries.push_back(e.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"current", "main", "work"}));

  result = Space({"use", "nope"});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.err, "space 'nope' does not exist.\n");
  // The name rule is checked before existence: a missing `Work` gives 1, where the missing but
  // valid `nope` gives 4.
  result = Space({"use", "Work"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, kNameRule);
}

TEST_F(SpaceCommandTest, RenameMovesFoldersRowsTombstonesAndThePointer) {
  const std::string a = RepoFixture::IdAt(1735787045678);
  const std::string b = RepoFixture::IdAt(1735787046678);
  repo_.AddSnapshot({.space = "main", .id = a});
  repo_.AddSnapshot({.space = "main", .id = b});
  // Leaves `main` with one live snapshot and one tombstone, so the rename has to update both
  // tables. The space `other` is there to show that foreign rows stay as they are.
  repo_.Tombstone("main", a);
  repo_.AddSnapshot({.space = "other", .id = RepoFixture::IdAt(1735787047678)});
  WriteFile(PointerPath(), "main\n");

  const auto result = Space({"rename", "main", "work"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "renamed 'main' -> 'work'. current space = 'work'.\n");
  EXPECT_FALSE(fs::exists(SpacePath("main")));
  EXPECT_TRUE(fs::exists(SpacePath("work") / b / "note.md"));
  EXPECT_EQ(ReadFile(PointerPath()), "work\n");
  // A finished rename must leave no journal behind.
  EXPECT_FALSE(fs::exists(repo_.Root() / "tmp" / "space-rename.journal"));

  // Checked with the sqlite3 program, as outside tools read the database.
  const auto rows = RunProcess(
      {"/usr/bin/sqlite3", repo_.DbPath(),
       "SELECT 'S', space, snapshot_root_rel FROM snapshots ORDER BY seq;"
       "SELECT 'T', space, snapshot_root_rel FROM snapshot_tombstones ORDER BY seq;"});
  // Both the space column and the stored path must change. Snapshot `a` appears just among the
  // tombstones, under its new path, and the row of `other` keeps its old values.
  EXPECT_EQ(rows.out, "S|work|.kovra/snapshots/work/" + b + "\nS|other|.kovra/snapshots/other/" +
                          repo_.QueryText("SELECT snapshot_id FROM snapshots WHERE space='other'") +
                          "\nT|work|.kovra/snapshots/work/" + a + "\n");
}

TEST_F(SpaceCommandTest, RenameRefusals) {
  fs::create_directories(SpacePath("work"));
  // A space known from its database row alone, with no folder. Its name still counts as taken,
  // since a rename onto it would mix two histories.
  repo_.AddSnapshot({.space = "ghost", .id = RepoFixture::IdAt(1735787045678), .makeFolder = false});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  // The first case shows an order of checks: `main` exists, so without an earlier test for equal
  // names the answer would be "already exists". For `ghost` the message names the database,
  // because there is no folder to point to.
  const std::vector<Case> cases = {
      {{"rename", "main", "main"}, 1,
       "rename is not allowed when the new name is effectively the same as the old name: "
       "'main' -> 'main'.\n"},
      {{"rename", "main", "work"}, 1, "space 'work' already exists.\n"},
      {{"rename", "main", "ghost"}, 1,
       "space 'ghost' already exists (manifest history found in: " + repo_.DbPath() + ").\n"},
      {{"rename", "nope", "fresh"}, 4, "space 'nope' does not exist.\n"},
      {{"rename", "main", "Fresh"}, 1, kNameRule},
  };
  for (const Case& c : cases) {
    const auto result = Space(c.args);
    // Labelled by the new name, which differs between the cases, while the subcommand is the same
    // throughout.
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args[2];
    EXPECT_EQ(result.err, c.err) << c.args[2];
  }
  EXPECT_TRUE(fs::is_directory(SpacePath("main")));
  EXPECT_FALSE(fs::exists(repo_.Root() / "tmp" / "space-rename.journal"));
}

// Walks through the checks one by one: each step removes the obstacle just reported, so the next
// one comes to light. The order of the steps is therefore part of the test.
TEST_F(SpaceCommandTest, DeleteOnlyRemovesEmptySpacesThatAreNotCurrent) {
  WriteFile(PointerPath(), "main\n");
  // `main` has neither snapshots nor rows here, so being current is the one reason left to refuse.
  auto result = Space({"delete", "main"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "space 'main' is current (cannot delete). Switch to another space first.\n");

  const std::string id = RepoFixture::IdAt(1735787045678);
  repo_.AddSnapshot({.space = "full", .id = id});
  result = Space({"delete", "full"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "space 'full' has snapshot data under: " + SpacePath("full").string() +
                            ". Rename/Delete is only allowed for empty spaces.\n");

  // Removes the snapshot's folder but keeps the space folder and the row, so the refusal now has
  // to come from the database.
  fs::remove_all(SpacePath("full") / id);
  result = Space({"delete", "full"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "space 'full' has manifest history in: " + repo_.DbPath() +
                            ". Rename/Delete is only allowed for empty spaces.\n");

  // Rows of status 2 are deleted snapshots of an older layout: they do not keep a space alive.
  repo_.Execute("UPDATE snapshots SET status = 2 WHERE space = 'full';");
  result = Space({"delete", "full"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "deleted space 'full'.\n");
  EXPECT_FALSE(fs::exists(SpacePath("full")));

  result = Space({"delete", "full"});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.err, "space 'full' does not exist.\n");
  // An invalid name gives 1 even though no such space exists, as with `use`.
  result = Space({"delete", "Full"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, kNameRule);
}

TEST_F(SpaceCommandTest, AnUnreadableManifestBlocksRenameForSafety) {
  const std::string id = RepoFixture::IdAt(1735787045678);
  repo_.AddSnapshot({.space = "main", .id = id});
  WriteFile(repo_.DbPath(), "this is not a database, and it is long enough to be read as one....");
  // SQLite reads pages from a write-ahead log in preference to the main file, so a log left by the
  // fixture could hide the overwritten content.
  fs::remove(repo_.DbPath() + "-wal");
  fs::remove(repo_.DbPath() + "-shm");
  // The new name's history cannot be looked up, so the rename cannot tell whether `work` is taken
  // and must stop before moving the folder. That is why the error names `work`, not `main`.
  const auto result = Space({"rename", "main", "work"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("failed to query manifest history for space 'work' in: "),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::exists(SpacePath("main") / id));
}

}  // namespace
}  // namespace kovra::test
