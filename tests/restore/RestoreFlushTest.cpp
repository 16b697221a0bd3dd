#include <gtest/gtest.h>
#include <sys/stat.h>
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

// A restore over a folder that holds everything the snapshot does leaves every entry as it is
// (files and links keep their inodes) and, having stashed and made nothing, has nothing to
// flush; a link whose target differs is replaced, and then the run flushes before it ends.
TEST(RestoreFlushTest, ARestoreThatFindsEverythingInPlaceMovesMakesAndFlushesNothing) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "a");
  WriteFile(w / "d/b.txt", "b");
  fs::create_symlink("a.txt", w / "d/link");
  w.Save();
  const auto inodeOf = [&](const char* path) {
    struct stat info {};
    EXPECT_EQ(::lstat((w / path).c_str(), &info), 0) << path;
    return info.st_ino;
  };
  const auto fileInode = inodeOf("d/b.txt");

  struct Case {
    const char* label;
    const char* linkTarget;  // what the link points to before the restore
    bool changes;
  };
  for (const Case& c : {Case{"everything in place", "a.txt", false},
                        Case{"a link to another target", "d/b.txt", true}}) {
    SCOPED_TRACE(c.label);
    if (fs::read_symlink(w / "d/link") != c.linkTarget) {
      fs::remove(w / "d/link");
      fs::create_symlink(c.linkTarget, w / "d/link");
    }
    const auto linkInode = inodeOf("d/link");
    const fs::path trace = w.Root().parent_path() / (w.Root().filename().string() + ".trace");
    ProcessOptions options;
    options.workingDirectory = w.Root();
    options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    const auto r = RunProcess({"/usr/bin/strace", "-f", "-qq", "-o", trace.string(), "-e",
                               "trace=syncfs,rename,renameat,renameat2,symlinkat",
                               KovraBinary(), "restore", "@0"},
                              options);
    if (r.exitCode != 0 && r.err.find("ptrace") != std::string::npos) {
      GTEST_SKIP() << "tracing is not permitted here: " << r.err;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string calls = ReadFile(trace);
    fs::remove(trace);
    EXPECT_EQ(fs::read_symlink(w / "d/link"), "a.txt");
    EXPECT_EQ(inodeOf("d/b.txt"), fileInode);
    EXPECT_EQ(inodeOf("d/link") == linkInode, !c.changes);
    EXPECT_EQ(calls.find("syncfs(") != std::string::npos, c.changes) << calls;
    EXPECT_EQ(calls.find("symlinkat(") != std::string::npos, c.changes) << calls;
    if (!c.changes) {
      EXPECT_EQ(calls.find("rename"), std::string::npos) << calls;
    }
  }
}

}  // namespace
}  // namespace kovra::test
