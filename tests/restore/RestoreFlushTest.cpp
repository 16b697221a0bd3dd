#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// The stash of a restore holds the only copy of what the restore replaced, so the restored files
// must reach the disk before it is removed: the system calls of a real run show one syncfs after
// the last file was put in place and before the stash folder goes.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

TEST(RestoreFlushTest, RestoredFilesAreFlushedBeforeTheStashIsRemoved) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  SnapshotWorkspace w;
  for (int i = 0; i < 25; ++i) WriteFile(w / ("f" + std::to_string(i) + ".txt"), "saved");
  w.Save();
  for (int i = 0; i < 25; ++i) WriteFile(w / ("f" + std::to_string(i) + ".txt"), "changed");

  const fs::path trace = w / "trace.txt";
  ProcessOptions options;
  options.workingDirectory = w.Root();
  // The leak checker cannot run under a tracer.
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  const auto r = RunProcess({"/usr/bin/strace", "-f", "-qq", "-o", trace.string(), "-e",
                             "trace=syncfs,rename,renameat,renameat2,unlinkat,rmdir",
                             KovraBinary(), "restore", "@0"},
                            options);
  if (r.exitCode != 0 && r.err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "tracing is not permitted here: " << r.err;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(w / "f3.txt"), "saved");

  const std::regex runFolder(
      "(unlinkat|rmdir)\\(.*\"[^\"]*[0-9]{8}T[0-9]{9}Z_[0-9a-f-]{36}\".*");
  std::istringstream lines(ReadFile(trace));
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  std::ptrdiff_t lastSync = -1;
  std::ptrdiff_t lastRename = -1;
  std::ptrdiff_t firstStashRemoval = -1;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    const auto index = static_cast<std::ptrdiff_t>(i);
    if (call.find("syncfs(") != std::string::npos && firstStashRemoval < 0) lastSync = index;
    if (call.find("rename") != std::string::npos && call.find("restore-stash") == std::string::npos &&
        firstStashRemoval < 0) {
      lastRename = index;
    }
    if (firstStashRemoval < 0 && std::regex_search(call, runFolder)) firstStashRemoval = index;
  }
  ASSERT_GE(firstStashRemoval, 0) << "the stash folder was not removed";
  ASSERT_GE(lastSync, 0) << "no syncfs before the stash was removed";
  EXPECT_LT(lastRename, lastSync);
}

}  // namespace
}  // namespace kovra::test
