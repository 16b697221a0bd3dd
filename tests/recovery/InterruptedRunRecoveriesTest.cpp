#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TextSearch.h"

// Traces of three killed runs in one repository at once: a restore killed after its first move
// into the stash, a delete killed after it staged a snapshot's folder in the trash, and a durable
// replace's temporary file in R. The first command that takes the lock, one that only reads as
// well as one that writes, clears all of them before it runs, and reports the restore before the
// delete, each on a line of its own.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kLeftover = ".settings.json.0123456789abcdef0123456789abcdef.tmp";

TEST(InterruptedRunRecoveriesTest, TheFirstCommandUnderTheLockClearsEveryTraceInOrder) {
  for (const std::string command : {"history", "save"}) {
    SnapshotWorkspace w;
    WriteFile(w / "a.txt", "first");
    const std::string staged = w.Save();
    WriteFile(w / "a.txt", "second");
    WriteFile(w / "b.txt", "second");
    w.Save();
    WriteFile(w / "a.txt", "changed");
    WriteFile(w / "b.txt", "changed");
    const auto before = DescribeTree(w.Root());

    ProcessOptions options;
    options.workingDirectory = w.Root();
    options.environment = {{"KOVRA_TEST_CRASH_AT_STEP", "2"}};
    const auto killed = RunKovra({"restore", "@0"}, options);
    ASSERT_EQ(killed.exitCode, 128 + 9) << killed.err;
    ASSERT_TRUE(fs::exists(w / ".kovra/tmp/restore-stash")) << command;
    const fs::path folder = w / (".kovra/snapshots/main/" + staged);
    const fs::path trash = w / (".kovra/tmp/trash/main/" + staged + "/snapshot-dir");
    fs::create_directories(trash.parent_path());
    fs::rename(folder, trash);
    WriteFile(w / (".kovra/" + kLeftover), "killed");

    const auto run = w.Kovra({command});
    ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.err;
    const auto restoreLine = run.err.find("Note: a restore that was interrupted (run ");
    const auto deleteLine = run.err.find("Note: a delete of snapshot '" + staged +
                                         "' was interrupted before it took effect; its folder "
                                         "was moved back from the trash.\n");
    ASSERT_NE(restoreLine, std::string::npos) << command << "\n" << run.err;
    ASSERT_NE(deleteLine, std::string::npos) << command << "\n" << run.err;
    EXPECT_LT(restoreLine, deleteLine) << command << "\n" << run.err;
    EXPECT_EQ(DescribeTree(w.Root()), before) << command;
    EXPECT_FALSE(fs::exists(w / ".kovra/tmp/restore-stash")) << command;
    EXPECT_TRUE(fs::exists(folder / "note.md")) << command;
    EXPECT_FALSE(fs::exists(trash.parent_path())) << command;
    EXPECT_FALSE(fs::exists(w / (".kovra/" + kLeftover))) << command;
  }
}

}  // namespace
}  // namespace kovra::test
