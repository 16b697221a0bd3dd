#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// At its end a run wakes the threads that wait for a cancel, the standard-input watcher and the
// Ctrl+C reader, each with one byte on a pipe of its own. When those bytes cannot be written, the
// run must still end. Every one-byte write of the run fails, while its output goes through; its
// standard input is a FIFO the run itself holds open for writing, so it never reaches its end and
// only the wake can end the watcher.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

TEST(WakeByteFailureTest, ARunWhoseWakeBytesCannotBeWrittenStillEnds) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  w.Save();
  const TempDir dir;
  const fs::path input = dir / "input";
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);

  const std::vector<std::vector<std::string>> runs = {
      {"version"}, {"history"}, {"verify", "@0"}, {"save", "-m", "again"}};
  for (const auto& args : runs) {
    // A run that hangs is killed at the hang limit, which its exit code tells apart from an end.
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "exec 3<>\"$0\"; exec \"$@\" <\"$0\"", input.string(),
        "/usr/bin/timeout", "-s", "KILL", std::to_string(kHangLimit.count()),
        KOVRA_FAIL_ONE_BYTE_WRITES_PATH, KovraBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.workingDirectory = w.Root();
    const auto r = RunProcess(argv, options);
    EXPECT_EQ(r.exitCode, 0) << args[0] << "\n" << r.out << r.err;
  }
  EXPECT_EQ(w.Sql("select count(*) from snapshots where status=1"), "2");
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
