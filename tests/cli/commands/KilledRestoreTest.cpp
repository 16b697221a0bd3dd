#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

// A restore killed after its first, a middle and its last move into the stash leaves entries of
// the working folder in R/tmp/restore-stash/<run id> and perhaps temporary files of cut-off
// writes beside the restored files. The next command that takes the lock, whatever it is, puts
// every moved entry back from the run's journal, removes what the run wrote and its temporary
// files, and says so; the working folder is then as it was before the restore. What the user did
// since stays, and an original that cannot go back waits in .kovra/recovered/<run id>. While a
// step of the undo fails, save and autosave refuse, so the stashed entries are never recorded as
// deleted.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// The name of a write the extract executor cut off: ".kovra-<32 hex digits>.tmp".
const std::string kCutOffWrite = ".kovra-0123456789abcdef0123456789abcdef.tmp";

// The snapshot: ten files at the top (with kovraignore.json), a folder d with two files, and
// new.txt. The working folder then differs in every way a restore meets: changed files, a file
// where the snapshot has the folder d, new.txt missing, and entries of the user's own that the
// restore must never touch, one of them named like a cut-off write in a folder it never writes.
// A restore takes ten steps into the stash (d first, then the nine changed files; the unchanged
// kovraignore.json stays in place), then one flush.
constexpr int kStashMoves = 10;

void MakeRestoreScene(const SnapshotWorkspace& w) {
  for (int i = 0; i < 9; ++i) WriteFile(w / fmt::format("f{}.txt", i), "saved");
  WriteFile(w / "d/a.txt", "a");
  WriteFile(w / "d/b.txt", "b");
  WriteFile(w / "new.txt", "new");
  w.Save();
  for (int i = 0; i < 9; ++i) WriteFile(w / fmt::format("f{}.txt", i), "changed");
  fs::remove_all(w / "d");
  WriteFile(w / "d", "a file where the snapshot has a folder");
  fs::remove(w / "new.txt");
  WriteFile(w / "extra.txt", "mine");
  WriteFile(w / ("keep/" + kCutOffWrite), "mine too");
}

std::size_t StashedEntries(const SnapshotWorkspace& w) {
  std::size_t count = 0;
  const fs::path stash = w / ".kovra/tmp/restore-stash";
  if (!fs::exists(stash)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(stash)) {
    if (!entry.is_directory() && entry.path().extension() != ".journal") ++count;
  }
  return count;
}

ProcessResult RunWithCrashAt(const SnapshotWorkspace& w, int step,
                             const std::vector<std::string>& args) {
  ProcessOptions options;
  options.workingDirectory = w.Root();
  options.environment = {{"KOVRA_TEST_CRASH_AT_STEP", std::to_string(step)}};
  return RunKovra(args, options);
}

// Kills `restore @0` right before stash step `step`; returns the working folder as it was.
Tree KillRestore(const SnapshotWorkspace& w, int step) {
  MakeRestoreScene(w);
  const Tree before = DescribeTree(w.Root());
  const auto killed = RunWithCrashAt(w, step, {"restore", "@0"});
  EXPECT_EQ(killed.exitCode, 128 + 9) << killed.err;
  EXPECT_EQ(StashedEntries(w), static_cast<std::size_t>(step - 1)) << "step " << step;
  return before;
}

void ExpectRestoreUndone(const SnapshotWorkspace& w, const Tree& before, const std::string& label) {
  EXPECT_EQ(DescribeTree(w.Root()), before) << label;
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/restore-stash")) << label;
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/restore-moved")) << label;
}

class KilledRestore : public ::testing::TestWithParam<int> {};

TEST_P(KilledRestore, TheNextCommandPutsTheWorkingFolderBackAndSaveRecordsIt) {
  const int step = GetParam();
  SnapshotWorkspace w;
  const Tree before = KillRestore(w, step);
  // A write cut off by the kill, beside the files the restore wrote.
  WriteFile(w / kCutOffWrite, "partial");

  const auto history = w.Kovra({"history"});
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_TRUE(Contains(history.err, "Note: a restore that was interrupted (run ")) << history.err;
  const std::string moved = std::to_string(step - 1) + (step == 2 ? " entry" : " entries");
  EXPECT_TRUE(Contains(history.err, moved + " it had moved aside")) << history.err;
  ExpectRestoreUndone(w, before, fmt::format("step {}", step));

  const auto save = w.Kovra({"save"});
  ASSERT_EQ(save.exitCode, 0) << save.err;
  TempDir out;
  const auto extract = w.Kovra({"extract", "-o", (out / "x").string(), SnapshotIdOf(save)});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  Tree saved = before;
  saved.erase("keep/" + kCutOffWrite);  // the default ignore rules leave out "*.tmp"
  EXPECT_EQ(DescribeTree(out / "x"), saved);
}

// After its first, a middle and its last move into the stash (the last one's write included).
INSTANTIATE_TEST_SUITE_P(KilledRestoreTest, KilledRestore,
                         ::testing::Values(2, 1 + kStashMoves / 2, kStashMoves + 1));

// The undo is killed in turn, half-way through its moves back: the command after it finishes the
// undo without taking anything twice.
TEST(KilledRestoreTest, AKilledUndoIsFinishedByTheNextCommand) {
  SnapshotWorkspace w;
  const Tree before = KillRestore(w, kStashMoves + 1);
  const auto killedUndo = RunWithCrashAt(w, 5, {"history"});
  ASSERT_EQ(killedUndo.exitCode, 128 + 9) << killedUndo.err;
  EXPECT_EQ(StashedEntries(w), static_cast<std::size_t>(kStashMoves - 4));

  const auto history = w.Kovra({"history"});
  EXPECT_EQ(history.exitCode, 0) << history.err;
  ExpectRestoreUndone(w, before, "after the second undo");
}

// Something the user put where a stashed file belongs is the user's: the undo leaves it, puts
// the stashed original into the recovery folder it names, and saving goes on at once.
TEST(KilledRestoreTest, AnOriginalWhosePlaceIsTakenWaitsInTheRecoveryFolderAndSavingGoesOn) {
  SnapshotWorkspace w;
  Tree before = KillRestore(w, kStashMoves + 1);
  fs::remove(w / "f3.txt");
  WriteFile(w / "f3.txt/inside.txt", "the user's new folder");

  const auto save = w.Kovra({"save"});
  ASSERT_EQ(save.exitCode, 0) << save.err;
  EXPECT_TRUE(Contains(save.err, "Warning: a restore that was interrupted (run ")) << save.err;
  EXPECT_TRUE(Contains(save.err, " is kept in .kovra/recovered/")) << save.err;
  EXPECT_TRUE(Contains(save.err, "/: f3.txt (changed since the interrupted restore).")) << save.err;
  const Tree recovered = DescribeTree(w / ".kovra/recovered", {});
  ASSERT_EQ(recovered.size(), 2u);
  EXPECT_EQ(recovered.rbegin()->second, before.at("f3.txt"));
  before.erase("f3.txt");
  before["f3.txt"] = "dir";
  before["f3.txt/inside.txt"] = DescribeTree(w.Root()).at("f3.txt/inside.txt");
  ExpectRestoreUndone(w, before, "with the user's folder in the way");

  const auto again = w.Kovra({"save"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_FALSE(Contains(again.err, "restore")) << again.err;
}

// The user's edits after a killed restore survive the undo, whichever command runs it: a file the
// restore had written and the user edited, files the user wrote where the restore had written
// (also in a folder it made); the original the edit displaced waits in the recovery folder.
TEST(KilledRestoreTest, EditsMadeAfterTheKillAreKept) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "saved a");
  WriteFile(w / "b.txt", "saved b");
  WriteFile(w / "sub/c.txt", "saved c");
  w.Save();
  WriteFile(w / "a.txt", "changed a");
  fs::remove(w / "b.txt");
  fs::remove_all(w / "sub");
  const auto killed = RunWithCrashAt(w, 2, {"restore", "@0"});
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.err;
  WriteFile(w / "a.txt", "new a");
  WriteFile(w / "b.txt", "new b");
  WriteFile(w / "sub/c.txt", "new c");

  const auto history = w.Kovra({"history", "list"});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  EXPECT_TRUE(Contains(history.err, "kept in .kovra/recovered/")) << history.err;
  EXPECT_EQ(ReadFile(w / "a.txt"), "new a");
  EXPECT_EQ(ReadFile(w / "b.txt"), "new b");
  EXPECT_EQ(ReadFile(w / "sub/c.txt"), "new c");
  Tree recovered;
  for (const auto& entry : fs::recursive_directory_iterator(w / ".kovra/recovered")) {
    if (entry.is_regular_file())
      recovered[entry.path().filename().string()] = ReadFile(entry.path());
  }
  EXPECT_EQ(recovered, (Tree{{"a.txt", "changed a"}}));
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/restore-stash"));

  const auto save = w.Kovra({"save"});
  ASSERT_EQ(save.exitCode, 0) << save.err;
  TempDir out;
  const auto extract = w.Kovra({"extract", "-o", (out / "x").string(), SnapshotIdOf(save)});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(ReadFile(out / "x/a.txt"), "new a");
  EXPECT_EQ(ReadFile(out / "x/b.txt"), "new b");
  EXPECT_EQ(ReadFile(out / "x/sub/c.txt"), "new c");
}

// A step of the undo that fails for another reason than its entry being gone (here the restored
// folder d is on read-only media) is reported with its path and cause, keeps the journal, and
// autosave and save refuse and record nothing; the next command where the step can be taken
// finishes it.
TEST(KilledRestoreTest, AFailedUndoStepKeepsSavingRefusedUntilTheNextCommandFinishesIt) {
  const std::string unshare = "/usr/bin/unshare";
  if (!fs::exists(unshare)) GTEST_SKIP() << "unshare(1) is needed for a read-only bind mount.";
  SnapshotWorkspace w;
  const Tree before = KillRestore(w, kStashMoves + 1);
  const std::string snapshots = w.Sql("select count(*) from snapshots");
  const std::string script = "cd '" + w.Root().string() +
                             "' && mount --bind d d && mount -o remount,bind,ro d || exit 99\n'" +
                             KovraBinary() + "' autosave -m 'Auto save' 2>&1 >/dev/null\necho " +
                             "\"autosave $?\"\n'" + KovraBinary() + "' save";
  const auto save =
      RunProcess({unshare, "-m", "--propagation", "private", "/bin/sh", "-c", script});
  if (save.exitCode == 99) GTEST_SKIP() << "A read-only bind mount cannot be made here.";
  EXPECT_EQ(save.exitCode, 5) << save.err;
  EXPECT_TRUE(Contains(save.err, "3 entries could not be handled: '" + (w / "d").string() +
                                     "' could not be removed: Device or resource busy; '" +
                                     (w / "d/a.txt").string() +
                                     "' could not be removed: Read-only file system; "))
      << save.err;
  EXPECT_TRUE(Contains(save.err, "Saving is blocked for safety")) << save.err;
  EXPECT_TRUE(Contains(save.out, "Saving is blocked for safety")) << save.out;
  EXPECT_FALSE(Contains(save.out, "autosave 0")) << save.out;
  EXPECT_EQ(w.Sql("select count(*) from snapshots"), snapshots);
  EXPECT_TRUE(fs::exists(w / ".kovra/tmp/restore-stash/"));

  const auto retried = w.Kovra({"save"});
  ASSERT_EQ(retried.exitCode, 0) << retried.err;
  EXPECT_TRUE(Contains(retried.err, "was undone:")) << retried.err;
  ExpectRestoreUndone(w, before, "after the media could be written");
}

}  // namespace
}  // namespace kovra::test
