#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/KovraPaths.h"
#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kUnshare = "/usr/bin/unshare";
const std::string kSetpriv = "/usr/bin/setpriv";

// The reading commands and what they must end with on read-only media.
const std::vector<std::pair<std::string, int>> kReadingRuns = {
    {"history", 0},        {"verify @0", 0},  {"validate @1", 0}, {"diff @1 @0", 0},
    {"diff-text @1 @0 a.txt", 0}, {"note @0 show", 0}, {"space list", 0},
    {"repair status", 0},  {"extract --output OUT @0", 0},
};

class ReadOnlyRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "one");
    w_.Save();
    WriteFile(w_ / "b.txt", "two");
    w_.Save();
  }

  // Runs `runs` in a mount namespace of its own in which the workspace is a read-only bind mount,
  // so the media really refuse every write; prints "skip" when no such mount can be made here.
  // One line "run <n> <exit code>" per run (from 1), then the run's standard error indented.
  std::string RunOnReadOnlyMedia(const std::vector<std::string>& runs) {
    if (!fs::exists(kUnshare)) return "skip";
    std::ostringstream script;
    script << "K='" << KovraBinary() << "'\nW='" << w_.Root().string() << "'\nO='"
           << out_.Path().string() << "'\n"
           << R"sh(mount --bind "$W" "$W" 2>/dev/null && mount -o remount,bind,ro "$W" 2>/dev/null \
  || { echo skip; exit 0; }
cd "$W" || exit 1
touch probe 2>/dev/null && { echo "the mount is writable"; exit 1; }
n=0
)sh";
    for (const auto& run : runs) {
      script << "n=$((n + 1))\n" << run
             << " > /dev/null 2> \"$O/err\"\necho \"run $n $?\"\nsed 's/^/  /' \"$O/err\"\n";
    }
    const auto r = RunProcess({kUnshare, "-m", "--propagation", "private", "/bin/sh", "-c",
                               script.str()});
    return r.out + (r.exitCode == 0 ? "" : "scenario failed: " + r.err);
  }

  // The exit code printed for the `index`-th run (from 0), -1 when there is none.
  static int CodeOf(const std::string& out, std::size_t index) {
    std::istringstream lines(out);
    std::string line;
    const std::string label = fmt::format("run {} ", index + 1);
    while (std::getline(lines, line)) {
      if (line.rfind(label, 0) == 0) return std::stoi(line.substr(label.size()));
    }
    return -1;
  }

  SnapshotWorkspace w_;
  TempDir out_;
};

// Reading commands work where nothing can be written: the lock is taken through a read-only
// descriptor (another run holding it still keeps them out), and a database whose "-wal" and "-shm"
// files are gone, as after its last connection closed, is read as it stands. Commands that write
// fail with one plain line.
TEST_F(ReadOnlyRepositoryTest, ReadingCommandsWorkOnReadOnlyMediaAndWritingOnesFailPlainly) {
  for (const bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with -wal and -shm" : "without -wal and -shm");
    const std::string db = KovraPaths::GetManifestDbPath(w_.Root().string());
    if (!withLog) {
      ASSERT_EQ(w_.Sql("pragma wal_checkpoint(truncate);"), "0|0|0");
      fs::remove(db + "-wal");
      fs::remove(db + "-shm");
    }
    std::vector<std::string> runs;
    for (const auto& [run, code] : kReadingRuns) {
      std::string line = "\"$K\" " + run;
      if (const auto at = line.find("OUT"); at != std::string::npos) {
        line.replace(at, 3, fmt::format("\"$O/extracted-{}\"", withLog));
      }
      runs.push_back(line);
    }
    runs.push_back("flock -n .kovra/.lock \"$K\" history");
    runs.push_back("\"$K\" save");
    runs.push_back("\"$K\" note @0 append x");
    const std::string out = RunOnReadOnlyMedia(runs);
    if (out.rfind("skip", 0) == 0) {
      GTEST_SKIP() << "A read-only bind mount cannot be made here (it needs a mount namespace and "
                      "the right to mount), so read-only media cannot be tested.";
    }
    for (std::size_t i = 0; i < kReadingRuns.size(); ++i) {
      EXPECT_EQ(CodeOf(out, i), kReadingRuns[i].second) << runs[i] << "\n" << out;
    }
    EXPECT_EQ(CodeOf(out, kReadingRuns.size()), 3) << out;      // the lock still excludes
    EXPECT_EQ(CodeOf(out, kReadingRuns.size() + 1), 1) << out;  // save
    EXPECT_EQ(CodeOf(out, kReadingRuns.size() + 2), 1) << out;  // note append
    EXPECT_THAT(out, Not(HasSubstr("Fatal error"))) << out;
    EXPECT_THAT(out, HasSubstr("Read-only file system")) << out;
    EXPECT_EQ(ReadFile(out_ / fmt::format("extracted-{}", withLog) / "b.txt"), "two");
  }
}

// A lock file this user may not write (another owner's, or its mode taken away) is locked through
// a read-only descriptor: reading commands run, a run holding the lock still keeps them out, and
// the file keeps what it holds.
TEST_F(ReadOnlyRepositoryTest, ALockFileThatCannotBeWrittenIsLockedForReading) {
  if (::geteuid() == 0 && !fs::exists(kSetpriv)) {
    GTEST_SKIP() << "Running as root, and without setpriv the run could write any file.";
  }
  const fs::path lock = KovraPaths::GetLockPath(w_.Root().string());
  WriteFile(lock, "holder\n");
  fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root writes any file; the runs give up the capabilities that let it.
  const auto run = [&](std::vector<std::string> prefix) {
    std::vector<std::string> argv = std::move(prefix);
    if (::geteuid() == 0) {
      argv.push_back(kSetpriv);
      argv.push_back("--bounding-set=-dac_override,-dac_read_search");
    }
    argv.push_back(KovraBinary());
    argv.push_back("history");
    ProcessOptions options;
    options.workingDirectory = w_.Root();
    return RunProcess(argv, options);
  };
  const auto history = run({});
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_THAT(history.out, HasSubstr("@1")) << history.out;
  const auto held = run({"/usr/bin/flock", "-n", lock.string()});
  EXPECT_EQ(held.exitCode, 3) << held.err;
  EXPECT_EQ(ReadFile(lock), "holder\n");
}

// A repository this user may read but not write (another owner's, as right after that owner's
// save, with or without "-wal" and "-shm" beside manifest.db) is read as one on read-only media:
// every reading command works, and the writing ones end with exit 1 and one line, never a crash
// report. The table is printed for the record.
TEST_F(ReadOnlyRepositoryTest, ARepositoryThisUserMayNotWriteIsReadAsOnReadOnlyMedia) {
  if (::geteuid() != 0 || !fs::exists(kSetpriv)) {
    GTEST_SKIP() << "Acting as a user without rights needs root and setpriv.";
  }
  // The user needs to reach the workspace and to write the extraction's folder, nothing more.
  for (fs::path at = w_.Root(); at != at.root_path(); at = at.parent_path()) {
    fs::permissions(at, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(out_.Path(), fs::perms::others_all, fs::perm_options::add);
  const std::string db = KovraPaths::GetManifestDbPath(w_.Root().string());
  const std::vector<std::pair<std::string, int>> writingRuns = {
      {"save", 1}, {"note @0 append x", 1}, {"gc", 1}, {"delete @0", 1}};
  for (const bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "as the owner's save left it" : "without -wal and -shm");
    if (!withLog) {
      ASSERT_EQ(w_.Sql("pragma wal_checkpoint(truncate);"), "0|0|0");
      fs::remove(db + "-wal");
      fs::remove(db + "-shm");
    }
    auto runs = kReadingRuns;
    runs.insert(runs.end(), writingRuns.begin(), writingRuns.end());
    for (const auto& [run, code] : runs) {
      std::vector<std::string> argv = {kSetpriv, "--reuid=65534", "--regid=65534",
                                       "--clear-groups", KovraBinary()};
      std::istringstream words(run);
      for (std::string word; words >> word;) {
        argv.push_back(word == "OUT" ? (out_ / fmt::format("as-user-{}", withLog)).string()
                                     : word);
      }
      ProcessOptions options;
      options.workingDirectory = w_.Root();
      const auto r = RunProcess(argv, options);
      std::string firstLine;
      std::istringstream lines(r.err);
      for (std::string line; std::getline(lines, line);) {
        // After a bare "Error:" (save's form) the next line says why.
        if (line.find("rror") != std::string::npos && line != "Error:") {
          firstLine = line;
          break;
        }
        if (line.find("denied") != std::string::npos) {
          firstLine = line;
          break;
        }
      }
      std::cout << "[" << (withLog ? "as saved" : "without log") << "] " << run << " -> "
                << r.exitCode << " | " << firstLine << "\n";
      EXPECT_EQ(r.exitCode, code) << run << "\n" << r.err;
      EXPECT_THAT(r.err, Not(HasSubstr("readonly database"))) << run;
      EXPECT_THAT(r.err, Not(HasSubstr("Fatal error"))) << run;
      if (code != 0) {
        EXPECT_THAT(firstLine, HasSubstr("denied")) << run << "\n" << r.err;
      }
    }
    EXPECT_EQ(ReadFile(out_ / fmt::format("as-user-{}", withLog) / "b.txt"), "two");
    EXPECT_EQ(w_.Sql("select count(*) from snapshots;"), "2");
  }
}

// A reading command takes the repository lock without writing to the lock file (a full disk, on
// which even that file's few bytes may not fit, must not stop reading): the file keeps what it
// holds, and the lock still keeps others out. A writing command records itself.
TEST_F(ReadOnlyRepositoryTest, ReadingCommandsLockWithoutWritingTheLockFile) {
  const fs::path lock = KovraPaths::GetLockPath(w_.Root().string());
  WriteFile(lock, "holder\n");
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"history", "list"}, {"verify", "@0"}, {"validate", "@0"},
        {"diff", "@1", "@0"}, {"extract", "-o", (out_ / "x").string(), "@0"}}) {
    const auto r = w_.Kovra(run);
    EXPECT_EQ(r.exitCode, 0) << run.front() << "\n" << r.err;
    EXPECT_EQ(ReadFile(lock), "holder\n") << run.front();
  }
  ProcessOptions options;
  options.workingDirectory = w_.Root();
  const auto held =
      RunProcess({"/usr/bin/flock", "-n", lock.string(), KovraBinary(), "history"}, options);
  EXPECT_EQ(held.exitCode, 3) << held.err;
  WriteFile(w_ / "c.txt", "three");
  w_.Save();
  EXPECT_THAT(ReadFile(lock), HasSubstr("pid="));
}

}  // namespace
}  // namespace kovra::test
