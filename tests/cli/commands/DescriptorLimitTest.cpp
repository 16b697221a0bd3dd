#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kPrlimit = "/usr/bin/prlimit";

// Folders enough that every budget of kept folders is reached: the walk's, the chunk store's
// fan-out folders (the chunks spread over most of the 256 first-level ones), extract's output
// folders and gc's spill files.
void MakeManyFolders(const SnapshotWorkspace& w) {
  for (int folder = 0; folder < 120; ++folder) {
    for (int file = 0; file < 2; ++file) {
      WriteFile(w / fmt::format("f{}/s{}/x{}.bin", folder % 12, folder, file),
                RandomBytes(40000 + folder * 7, static_cast<unsigned>(folder * 2 + file)));
    }
  }
}

ProcessResult RunLimited(const SnapshotWorkspace& w, const std::string& limits,
                         const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPrlimit, "--nofile=" + limits, KovraBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workingDirectory = w.Root();
  return RunProcess(argv, options);
}

// Each command under each hard limit (the soft one equal), one line per limit:
// "<limit>: <command>=<exit code> ...". The saving commands find a changed file each time.
TEST(DescriptorLimitTest, EveryCommandWorksAtSmallHardLimits) {
  if (!fs::exists(kPrlimit)) GTEST_SKIP() << "prlimit is not installed.";
  SnapshotWorkspace w;
  MakeManyFolders(w);
  w.Save();
  WriteFile(w / "f0/s0/changed.txt", "first");
  w.Save();
  TempDir out;
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"save", {"save"}},
      {"save-full", {"save", "--full"}},
      {"autosave", {"autosave"}},
      {"gc", {"gc"}},
      {"verify", {"verify", "@0"}},
      {"validate", {"validate", "@0"}},
      {"diff", {"diff", "@1", "."}},
      {"extract", {"extract", "--output", "OUT", "@0"}},
      {"restore", {"restore", "--path", "f1", "@0"}},
  };
  std::string table;
  std::string failures;
  for (const int limit : {256, 64}) {
    table += std::to_string(limit) + ":";
    for (const auto& [name, args] : commands) {
      WriteFile(w / "f0/s0/changed.txt", name + std::to_string(limit));
      const fs::path output = out / (name + std::to_string(limit));
      std::vector<std::string> run = args;
      for (auto& arg : run) {
        if (arg == "OUT") arg = output.string();
      }
      const auto r = RunLimited(w, std::to_string(limit) + ":" + std::to_string(limit), run);
      table += fmt::format(" {}={}", name, r.exitCode);
      if (r.exitCode != 0) failures += name + " at " + std::to_string(limit) + ":\n" + r.err;
    }
    table += "\n";
  }
  EXPECT_EQ(table,
            "256: save=0 save-full=0 autosave=0 gc=0 verify=0 validate=0 diff=0 extract=0 "
            "restore=0\n"
            "64: save=0 save-full=0 autosave=0 gc=0 verify=0 validate=0 diff=0 extract=0 "
            "restore=0\n")
      << failures;
}

// A soft limit below what the save needs is raised to the hard one at the start.
TEST(DescriptorLimitTest, SoftLimitIsRaisedToTheHardOne) {
  if (!fs::exists(kPrlimit)) GTEST_SKIP() << "prlimit is not installed.";
  SnapshotWorkspace w;
  MakeManyFolders(w);
  w.Save();
  WriteFile(w / "f0/s0/changed.txt", "raised");
  const auto raised = RunLimited(w, "16:256", {"save"});
  EXPECT_EQ(raised.exitCode, 0) << raised.err;
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
