#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using ::testing::HasSubstr;
using ::testing::Not;

// The runs of the table below, each on a file system with no byte left. Every one must end as an
// ordinary failure or a success (never a crash report), and the repository must stay as it was.
const std::vector<std::string> kRunsOnAFullDisk = {
    "note @0 overwrite hello",
    "note @0 append hello",
    "note @0 clear",
    "gc",
    "gc --dry-run",
    "save -m full",
    "autosave",
    "save --dir d",
    "fuse @0 @1",
    "delete @1",
    "extract --output ../out @0",
    "restore @0 --path d/f1",
    "space create other",
    "space rename main renamed",
    "config set --parallel 2",
    "repair prepare @0",
    "history",
    "verify @0",
    "validate @0",
    "diff @0 .",
};

const std::string kUnshare = "/usr/bin/unshare";

// Makes a working folder in "$M/w" with two saves of six small files, then changes one of them.
constexpr const char* kWorkspaceWithTwoSaves = R"sh(mkdir "$M/w" && cd "$M/w" || exit 1
"$K" init >/dev/null 2>&1 || exit 1
mkdir d
for i in 1 2 3 4 5 6; do head -c 3000 /dev/urandom > d/f$i; done
"$K" save -m one >/dev/null 2>&1 || exit 1
echo more > d/x
"$K" save -m two >/dev/null 2>&1 || exit 1
echo changed > d/f1
)sh";

// Runs the whole scenario in a mount namespace of its own on a small tmpfs, so nothing of it is
// seen outside and the file system goes when the shell ends; what the runs write goes to `logs`. Prints "skip" when no such file
// system can be made here (no right to mount), else one line "run <n> <exit code>" per run, its
// standard error after a line "err <n>", and "after <command> <exit code>" for the checks made
// once the disk has room again.
std::string RunOnAFullDisk(const test::TempDir& dir, const test::TempDir& logs) {
  std::string runs;
  for (const auto& run : kRunsOnAFullDisk) runs += run + "\n";
  std::ostringstream script;
  script << "K='" << test::KovraBinary() << "'\n"
         << "M='" << dir.Path().string() << "'\n"
         << "L='" << logs.Path().string() << "'\n"
         << "RUNS='" << runs << "'\n"
         << R"sh(mount -t tmpfs -o size=8m tmpfs "$M" 2>/dev/null || { echo skip; exit 0; }
)sh" << kWorkspaceWithTwoSaves << R"sh(n=0
printf '%s' "$RUNS" | while IFS= read -r run; do
  n=$((n + 1))
  rm -f "$M/filler"
  dd if=/dev/zero of="$M/filler" bs=4k 2>/dev/null
  "$K" $run > "$L/out" 2> "$L/err" < /dev/null
  echo "run $n $?"
  echo "err $n"
  cat "$L/err"
done
rm -f "$M/filler"
for check in "verify @0" "verify @1" "validate @0" "validate @1"; do
  "$K" $check >/dev/null 2>&1
  echo "after $check $?"
done
echo "history $("$K" history 2>/dev/null | grep -c '^@')"
echo "leftovers $(find .kovra -name '*.tmp' | wc -l)"
)sh";
  if (!std::filesystem::exists(kUnshare)) return "skip";
  const auto r = test::RunProcess(
      {kUnshare, "-m", "--propagation", "private", "/bin/sh", "-c", script.str()});
  return r.out + (r.exitCode == 0 ? "" : "\nscenario failed: " + r.err);
}

// A full disk (ENOSPC on the first write or flush) is the machine's state, not a fault of the
// program: every command ends with a clear error line or succeeds, none with a crash report, and
// the history stays whole and valid.
TEST(FullFileSystemTest, ACommandOnAFullDiskFailsPlainlyAndKeepsTheRepository) {
  test::TempDir dir;
  test::TempDir logs;  // off the full disk, so that the runs' lines can be kept
  const std::string out = RunOnAFullDisk(dir, logs);
  if (out.rfind("skip", 0) == 0) {
    GTEST_SKIP() << "A tmpfs cannot be mounted here (it needs a mount namespace and the right to "
                    "mount), so a full disk cannot be made.";
  }
  std::map<std::size_t, int> codes;
  std::map<std::size_t, std::string> errors;
  std::istringstream lines(out);
  std::string line;
  std::size_t current = 0;
  std::map<std::string, std::string> after;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "run") {
      int code = 0;
      words >> current >> code;
      codes[current] = code;
    } else if (word == "err") {
      words >> current;
    } else if (word == "after" || word == "history" || word == "leftovers") {
      const auto lastBlank = line.rfind(' ');
      after[line.substr(0, lastBlank)] = line.substr(lastBlank + 1);
    } else if (current > 0) {
      errors[current] += line + "\n";
    }
  }
  ASSERT_EQ(codes.size(), kRunsOnAFullDisk.size()) << out;
  for (std::size_t i = 0; i < kRunsOnAFullDisk.size(); ++i) {
    const std::string& run = kRunsOnAFullDisk[i];
    const int code = codes[i + 1];
    const std::string& err = errors[i + 1];
    EXPECT_TRUE(code == 0 || code == 1) << run << " exited " << code << "\n" << err;
    EXPECT_THAT(err, Not(HasSubstr("Fatal error"))) << run;
    EXPECT_THAT(err, Not(HasSubstr("Crash report"))) << run;
    // `space` and `history` print a failure's message without "Error: ".
    if (code != 0) {
      EXPECT_THAT(err, Not(::testing::IsEmpty())) << run;
    }
  }
  // The note runs fail on their first write: that is the case this table was made for.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(codes[i + 1], 1) << kRunsOnAFullDisk[i];
    EXPECT_THAT(errors[i + 1], HasSubstr("No space left on device")) << kRunsOnAFullDisk[i];
  }
  for (const std::string check : {"verify @0", "verify @1", "validate @0", "validate @1"}) {
    EXPECT_EQ(after["after " + check], "0") << check << "\n" << out;
  }
  EXPECT_EQ(after["history"], "2") << out;
  EXPECT_EQ(after["leftovers"], "0") << out;
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace KOVRA_UNITY_ID {

// The runs of the table below, in order: the reading ones must work on a full disk (the
// extraction goes to another disk), the others fail with one line that says the disk is full.
// The deletion comes last, as the only one that could free room for those after it.
struct FullDiskRun {
  std::string Run;
  bool Reads;
};
const std::vector<FullDiskRun> kRunsOnFullFileSystems = {
    {"history list", true},      {"verify @0", true},           {"validate @0", true},
    {"diff @0 @1", true},        {"diff @0 .", true},           {"extract --output OUT @0", true},
    {"save -m full", false},     {"autosave", false},           {"note @0 append hello", false},
    {"gc", false},               {"fuse @0 @1", false},         {"repair prepare @0", false},
    {"restore @0 --path d/f1", false}, {"delete @1", false},
    // Once more without the WAL index, which a reader then cannot make on the full disk.
    {"noindex history list", true}, {"noindex verify @0", true},
};

// Makes a repository with two snapshots on a file system of `kind` ("ext4-1024" and "ext4-4096"
// on a loop device, or "tmpfs"), fills it, lets a save fail on it, and then runs each of
// kRunsOnFullFileSystems on the disk filled again. Prints "skip <why>" when the file system cannot
// be made here, else per run "run <n> <exit code>" and its standard error after "err <n>".
std::string RunOnFullFileSystem(const std::string& kind, const test::TempDir& dir,
                                const test::TempDir& logs) {
  std::string runs;
  for (const auto& run : kRunsOnFullFileSystems) runs += run.Run + "\n";
  std::ostringstream script;
  script << "K='" << test::KovraBinary() << "'\nT='" << dir.Path().string() << "'\nL='"
         << logs.Path().string() << "'\nKIND='" << kind << "'\nRUNS='" << runs << "'\n"
         << R"sh(M="$T/m"; mkdir "$M" || exit 1
case "$KIND" in
  tmpfs) mount -t tmpfs -o size=8m tmpfs "$M" 2>/dev/null || { echo "skip tmpfs cannot be mounted"; exit 0; } ;;
  ext4-*) command -v mkfs.ext4 >/dev/null || { echo "skip mkfs.ext4 is not installed"; exit 0; }
    truncate -s 16M "$T/img" && mkfs.ext4 -q -b "${KIND#ext4-}" "$T/img" 2>/dev/null \
      && mount -o loop "$T/img" "$M" 2>/dev/null || { echo "skip a loop device cannot be mounted"; exit 0; } ;;
esac
# Every block and every inode the file system will still give, taken.
fill() {
  rm -f "$M"/filler*
  dd if=/dev/zero of="$M/filler" bs=1k 2>/dev/null
  i=0; while [ $i -lt 64 ] && echo x > "$M/filler$i" 2>/dev/null; do i=$((i + 1)); done
  sync
}
)sh" << kWorkspaceWithTwoSaves << R"sh(head -c 400000 /dev/urandom > d/big
fill
"$K" save -m fills > /dev/null 2> "$L/err" < /dev/null
echo "run 0 $?"; echo "err 0"; cat "$L/err"
n=0
printf '%s' "$RUNS" | while IFS= read -r run; do
  n=$((n + 1))
  rm -rf "$L/out"
  case "$run" in noindex*)
    # An empty log holds nothing the index would be needed for.
    [ -s .kovra/store/manifests/manifest.db-wal ] && { echo "scenario failed: the log is not empty"; exit 1; }
    rm -f .kovra/store/manifests/manifest.db-shm .kovra/store/manifests/manifest.db-wal ;;
  esac
  fill
  "$K" $(echo "$run" | sed "s|OUT|$L/out|; s|^noindex ||") > /dev/null 2> "$L/err" < /dev/null
  echo "run $n $?"; echo "err $n"; cat "$L/err"
done
cd /; umount "$M"
)sh";
  if (!std::filesystem::exists(kUnshare)) return "skip unshare is not installed";
  const auto r = test::RunProcess(
      {kUnshare, "-m", "--propagation", "private", "/bin/sh", "-c", script.str()});
  return r.out + (r.exitCode == 0 ? "" : "\nscenario failed: " + r.err);
}

// The line of a failed run's standard error that says why: the first "Error: ..." line, or the
// line after a bare "Error:", or else the last line (the commands that print a failure's message
// without "Error: ").
std::string WhyLine(const std::string& err) {
  std::istringstream lines(err);
  std::string line;
  std::string last;
  bool afterBareError = false;
  while (std::getline(lines, line)) {
    if (afterBareError) return line;
    if (line == "Error:") {
      afterBareError = true;
    } else if (line.rfind("Error: ", 0) == 0) {
      return line;
    } else if (!line.empty()) {
      last = line;
    }
  }
  return last;
}

// On a full disk (ext4 with 1 KiB blocks, where SQLite's WAL index used to grow into holes and
// a store into one killed the process with SIGBUS, ext4 with 4 KiB blocks, and tmpfs), the
// commands that read still work and every other one ends with exit 1 and a line saying the disk
// is full: never a signal, never SQLite's "disk I/O error". The table is printed for the record.
TEST(FullFileSystemTest, OnEveryFullFileSystemReadingWorksAndWritingSaysTheDiskIsFull) {
  std::size_t tested = 0;
  std::string skipped;
  for (const std::string kind : {"ext4-1024", "ext4-4096", "tmpfs"}) {
    SCOPED_TRACE(kind);
    test::TempDir dir;
    test::TempDir logs;
    const std::string out = RunOnFullFileSystem(kind, dir, logs);
    if (out.rfind("skip", 0) == 0) {
      skipped += kind + ": " + out.substr(5, out.find('\n') - 5) + "; ";
      continue;
    }
    ++tested;
    std::map<int, int> codes;
    std::map<int, std::string> errors;
    std::istringstream lines(out);
    std::string line;
    int current = -1;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "run") {
        words >> current;
        words >> codes[current];
      } else if (word == "err") {
        words >> current;
      } else if (current >= 0) {
        errors[current] += line + "\n";
      }
    }
    ASSERT_EQ(codes.size(), kRunsOnFullFileSystems.size() + 1) << out;
    std::cout << "[" << kind << "] save filling the disk -> " << codes[0] << " | "
              << WhyLine(errors[0]) << "\n";
    EXPECT_EQ(codes[0], 1) << errors[0];
    for (std::size_t i = 0; i < kRunsOnFullFileSystems.size(); ++i) {
      const auto& [run, reads] = kRunsOnFullFileSystems[i];
      const int code = codes[static_cast<int>(i) + 1];
      const std::string& err = errors[static_cast<int>(i) + 1];
      std::cout << "[" << kind << "] " << run << " -> " << code << " | "
                << (code == 0 ? "" : WhyLine(err)) << "\n";
      EXPECT_THAT(err, Not(HasSubstr("disk I/O error"))) << run;
      EXPECT_THAT(err, Not(HasSubstr("Sanitizer"))) << run;
      EXPECT_THAT(err, Not(HasSubstr("Fatal error"))) << run;
      if (reads) {
        EXPECT_EQ(code, 0) << run << "\n" << err;
      } else {
        // A run that found room (a folder made in a directory block with space left) may pass.
        EXPECT_TRUE(code == 0 || code == 1) << run << " exited " << code << "\n" << err;
        if (code == 1) {
          EXPECT_THAT(WhyLine(err), HasSubstr("No space left on device")) << run;
        }
      }
    }
  }
  if (tested == 0) GTEST_SKIP() << "No full file system could be made here: " << skipped;
  if (!skipped.empty()) std::cout << "Not tested: " << skipped << "\n";
}

}  // namespace
}  // namespace kovra
