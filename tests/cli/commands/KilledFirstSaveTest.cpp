#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// The first save of a repository killed right before one of its flushes leaves a snapshot folder
// holding only its note, and manifest.db missing or without its tables. That folder is the killed
// run's, not history: the next save and gc both succeed, the new snapshot extracts to the working
// folder, and no folder without a complete row is left. The flushes are counted by the program's
// own crash points (each rename and flush made through DurableFiles) and, where strace may inject
// signals, by every fsync and fdatasync of the process, SQLite's own included.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

struct KilledStep {
  int Step;
  bool ThroughStrace;
};

std::string Label(const KilledStep& step) {
  return (step.ThroughStrace ? "strace flush " : "crash step ") + std::to_string(step.Step);
}

void PrintTo(const KilledStep& step, std::ostream* out) { *out << Label(step); }

void FillWorkingFolder(const SnapshotWorkspace& w) {
  WriteFile(w / "a.txt", "hello");
  WriteFile(w / "d/e/b.txt", "nested");
  WriteFile(w / "d/big.bin", std::string(300000, 'x') + "tail");
}

// Runs `save` so that it is killed at the step; false when the step cannot be placed here.
bool RunKilledSave(const SnapshotWorkspace& w, const KilledStep& step,
                   const std::vector<std::string>& args) {
  ProcessOptions options;
  options.workingDirectory = w.Root();
  ProcessResult r;
  if (step.ThroughStrace) {
    // The leak checker cannot run under a tracer.
    options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    std::vector<std::string> argv = {
        "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
        "inject=fdatasync,fsync:signal=KILL:when=" + std::to_string(step.Step), KovraBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    r = RunProcess(argv, options);
    if (r.exitCode != 0 && r.err.find("ptrace") != std::string::npos) return false;
  } else {
    options.environment = {{"KOVRA_TEST_CRASH_AT_STEP", std::to_string(step.Step)}};
    r = RunKovra(args, options);
  }
  // A step past the save's last flush lets it complete.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 128 + 9)
      << Label(step) << ": " << r.exitCode << "\n" << r.err;
  return true;
}

// Every snapshot folder of `space` has a complete row and extracts to what `expected` holds.
void ExpectEveryFolderComplete(const SnapshotWorkspace& w, const std::string& space,
                               const std::string& label) {
  const fs::path folder = w / (".kovra/snapshots/" + space);
  if (!fs::exists(folder)) return;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string id = entry.path().filename().string();
    EXPECT_EQ(w.Sql("select count(*) from snapshots where status=1 and snapshot_id='" + id + "'"),
              "1")
        << label << ": the folder " << id << " has no complete row";
  }
}

// A working folder whose first save was killed at the parameter's step; the test is skipped where
// that step cannot be placed (no strace, or tracing refused).
class KilledFirstSaveFixture : public ::testing::TestWithParam<KilledStep> {
 protected:
  void SetUp() override {
    if (step_.ThroughStrace && ::access("/usr/bin/strace", X_OK) != 0) {
      GTEST_SKIP() << "strace is not installed";
    }
    FillWorkingFolder(w_);
    if (!RunKilledSave(w_, step_, {"save", "-m", "killed"})) {
      GTEST_SKIP() << "tracing is not permitted here";
    }
  }

  const KilledStep step_ = GetParam();
  const std::string label_ = Label(step_);
  SnapshotWorkspace w_;
};

// The parameter's name in the test names: "Step3", "Flush3".
std::string StepName(const ::testing::TestParamInfo<KilledStep>& info) {
  return fmt::format("{}{}", info.param.ThroughStrace ? "Flush" : "Step", info.param.Step);
}

class KilledFirstSave : public KilledFirstSaveFixture {};

TEST_P(KilledFirstSave, TheNextSaveAndGcSucceedAndTheSnapshotExtracts) {
  const auto save = w_.Kovra({"save"});
  ASSERT_EQ(save.exitCode, 0) << label_ << "\n" << save.err;
  const std::string id = SnapshotIdOf(save);
  const auto gc = w_.Kovra({"gc"});
  EXPECT_EQ(gc.exitCode, 0) << label_ << "\n" << gc.err;
  ExpectEveryFolderComplete(w_, "main", label_);
  EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/new-snapshots")) << label_;

  TempDir out;
  const auto extract = w_.Kovra({"extract", "-o", (out / "x").string(), id});
  ASSERT_EQ(extract.exitCode, 0) << label_ << "\n" << extract.err;
  EXPECT_EQ(DescribeTree(out / "x"), DescribeTree(w_.Root())) << label_;
  const auto verify = w_.Kovra({"verify", id});
  EXPECT_EQ(verify.exitCode, 0) << label_ << "\n" << verify.out << verify.err;
}

std::vector<KilledStep> Steps() {
  std::vector<KilledStep> steps;
  for (const bool throughStrace : {false, true}) {
    for (int step = 1; step <= 12; ++step) steps.push_back({step, throughStrace});
  }
  return steps;
}

INSTANTIATE_TEST_SUITE_P(KilledFirstSaveTest, KilledFirstSave, ::testing::ValuesIn(Steps()),
                         StepName);

// The same kills, then the commands that read: a repository whose first save never committed holds
// no snapshot yet, and each says so as it does without manifest.db (exit 4), whatever the killed
// save left (no database, one without tables, a journal of its first transaction beside it).
// Never SQLite's words, and never damage.
class KilledFirstSaveReaders : public KilledFirstSaveFixture {};

TEST_P(KilledFirstSaveReaders, SayThereAreNoSnapshotsYet) {
  // A step past the save's last flush let it complete: nothing to look at.
  if (w_.Kovra({"history", "list"}).out.find("@0") != std::string::npos) return;
  TempDir out;
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"history", "list"}, {"verify", "@0"},
        {"extract", "-o", (out / "x").string(), "@0"}}) {
    const auto r = w_.Kovra(run);
    const std::string what = label_ + ": " + run.front();
    // A database that was given its tables before the kill is listed as history without a
    // snapshot, as after the last one was deleted.
    if (run.front() == "history" && r.exitCode == 0) {
      EXPECT_EQ(r.out, "(no snapshots)\n") << what;
    } else {
      EXPECT_EQ(r.exitCode, 4) << what << "\n" << r.out << r.err;
    }
    for (const char* sqliteWords :
         {"no such table", "readonly database", "prepare a statement", "disk I/O", "SQLite"}) {
      EXPECT_EQ(r.err.find(sqliteWords), std::string::npos) << what << "\n" << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(out / "x")) << label_;
}

INSTANTIATE_TEST_SUITE_P(KilledFirstSaveTest, KilledFirstSaveReaders, ::testing::ValuesIn(Steps()),
                         StepName);


// A fuse killed while it writes the note of its snapshot in a space that holds no snapshot yet:
// its folder has no row and no older snapshot to be newer than, yet it is the killed run's, and a
// dry run and a real gc both pass it over, the real one removing it. The new-snapshot marker takes
// the first two flushes (its folder and the folder above it), the note's data the third.
TEST(KilledFirstSaveTest, AKilledFuseIntoAnEmptySpaceLeavesNothingThatStopsGc) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  WriteFile(w / "b.txt", "two");
  w.Save();
  ASSERT_EQ(w.Kovra({"space", "create", "other"}).exitCode, 0);
  ProcessOptions options;
  options.workingDirectory = w.Root();
  options.environment = {{"KOVRA_TEST_CRASH_AT_STEP", "3"}};
  const auto fuse =
      RunKovra({"fuse", "@0", "@1", "-l", "main", "-r", "main", "-o", "other", "-m", "x"}, options);
  ASSERT_EQ(fuse.exitCode, 128 + 9) << fuse.err;
  ASSERT_EQ(std::distance(fs::directory_iterator(w / ".kovra/snapshots/other"),
                          fs::directory_iterator()),
            1);

  const auto dryRun = w.Kovra({"gc", "--dry-run"});
  EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err;
  const auto gc = w.Kovra({"gc"});
  EXPECT_EQ(gc.exitCode, 0) << gc.err;
  EXPECT_TRUE(fs::is_empty(w / ".kovra/snapshots/other"));
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/new-snapshots"));
  ExpectEveryFolderComplete(w, "main", "fuse");
}

}  // namespace
}  // namespace kovra::test
