#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/KovraPaths.h"
#include "support/SnapshotWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using ::testing::HasSubstr;
using test::SnapshotWorkspace;

// Output a caller never received is a failed run: with standard output on a full device every
// command that prints its result exits non-zero and says so on standard error.
TEST(StandardOutputFailureTest, AFullDeviceOnStandardOutputFailsTheRun) {
  SnapshotWorkspace w;
  test::WriteFile(w / "a.txt", "one");
  // Recording on, so the save below leaves an entry for `activity list` to print.
  test::WriteFile(KovraPaths::GetActivitySettingsPath(w.Root().string()), R"({"enabled": true})");
  w.Save();
  const std::vector<std::vector<std::string>> commands = {
      {"history", "--json"}, {"version", "--json"}, {"version"},       {"save", "-m", "x"},
      {"gc", "--dry-run"},   {"activity", "list"},  {"history"},       {"space", "list"},
      {"diff", "@0", "."},   {"diff", "@0", ".", "--json"},
      {"diff-text", "@0", ".", "a.txt"}, {"diff-file", "@0", ".", "a.txt"},
  };
  for (const auto& args : commands) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full",
                                  test::KovraBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions options;
    options.workingDirectory = w.Root();
    const auto r = test::RunProcess(argv, options);
    EXPECT_EQ(r.exitCode, 1) << args[0] << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr("Error: Could not write to standard output")) << args[0];
  }
}

// Standard error only tells how a run goes: with it on a full device the commands still do their
// work and end as they would, gc (which writes its first line there) included.
TEST(StandardOutputFailureTest, AFullDeviceOnStandardErrorLeavesTheRunAsItWouldEnd) {
  SnapshotWorkspace w;
  test::WriteFile(w / "a.txt", "one");
  w.Save();
  const std::vector<std::vector<std::string>> commands = {
      {"gc"}, {"gc", "--dry-run"}, {"gc", "--parallel", "100000"}, {"note", "@0", "append", "x"},
      {"save", "-m", "y"}, {"verify", "@0"}, {"history"},
  };
  for (const auto& args : commands) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2> /dev/full",
                                  test::KovraBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions options;
    options.workingDirectory = w.Root();
    const auto r = test::RunProcess(argv, options);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    if (args[0] == "gc") {
      EXPECT_THAT(r.out, HasSubstr("Garbage   :")) << args[0];
    }
  }
}

}  // namespace
}  // namespace kovra
