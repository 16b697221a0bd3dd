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
// files, and says so; the working folder is then as it was before the restore. While that cannot
// be done, save and autosave refuse, so the stashed entries are never recorded as deleted.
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
// A restore takes eleven steps into the stash (d first, then the ten files), then one flush.
constexpr int kStashMoves = 11;

void MakeRestoreScene(const SnapshotWorkspace& w) {
  for (int i = 0; i < 9; ++i) WriteFile(w / ("f" + std::to_string(i) + ".txt"), "saved");
  WriteFile(w / "d/a.txt", "a");
  WriteFile(w / "d/b.txt", "b");
  WriteFile(w / "new.txt", "new");
  w.Save();
  for (int i = 0; i < 9; ++i) WriteFile(w / ("f" + std::to_string(i) + ".txt"), "changed");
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
  ExpectRestoreUndone(w, before, "step " + std::to_string(step));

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

// Something the user put where a stashed file belongs stops the undo: the command still runs and
// says why, save and autosave refuse and record nothing, and once the place is free the next
// command finishes the undo and saving works again.
TEST(KilledRestoreTest, SaveAndAutosaveRefuseUntilTheStashIsPutBack) {
  SnapshotWorkspace w;
  const Tree before = KillRestore(w, kStashMoves + 1);
  fs::remove(w / "f3.txt");
  WriteFile(w / "f3.txt/inside.txt", "the user's new folder");
  const std::string snapshots = w.Sql("select count(*) from snapshots");

  const auto save = w.Kovra({"save"});
  EXPECT_EQ(save.exitCode, 5) << save.err;
  EXPECT_TRUE(Contains(save.err, "Warning: a restore that was interrupted (run ")) << save.err;
  EXPECT_TRUE(Contains(save.err, "Saving is blocked for safety: a restore that was interrupted"))
      << save.err;
  const auto autosave = w.Kovra({"autosave", "-m", "Auto save"});
  EXPECT_NE(autosave.exitCode, 0) << autosave.err;
  EXPECT_TRUE(Contains(autosave.err, "Saving is blocked for safety")) << autosave.err;
  EXPECT_EQ(w.Sql("select count(*) from snapshots"), snapshots);
  EXPECT_TRUE(fs::exists(w / ".kovra/tmp/restore-stash/"));

  fs::remove_all(w / "f3.txt");
  const auto retried = w.Kovra({"save"});
  ASSERT_EQ(retried.exitCode, 0) << retried.err;
  EXPECT_TRUE(Contains(retried.err, "was undone")) << retried.err;
  ExpectRestoreUndone(w, before, "after the place was freed");
}

}  // namespace
}  // namespace kovra::test
