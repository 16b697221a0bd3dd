#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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
mkdir "$M/w" && cd "$M/w" || exit 1
"$K" init >/dev/null 2>&1 || exit 1
mkdir d
for i in 1 2 3 4 5 6; do head -c 3000 /dev/urandom > d/f$i; done
"$K" save -m one >/dev/null 2>&1 || exit 1
echo more > d/x
"$K" save -m two >/dev/null 2>&1 || exit 1
echo changed > d/f1
n=0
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
    if (code != 0) EXPECT_THAT(err, Not(::testing::IsEmpty())) << run;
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
