#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/KovraConfig.h"
#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// A thread the system cannot start, at each place the host and the checking commands start one:
// the run ends at once with exit code 1 and a message naming the thread, never a crash report or
// a hang, and the repository lock is free afterwards. The host probe (tests/hostprobe) runs the
// real host with the real verify and validate commands and fails every thread start after the
// N-th given in KOVRA_PROBE_THREAD_STARTS; the Ctrl+C handler's thread is the first one started,
// the standard-input watcher's the second (standard input is not a terminal here).
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kNoThread = ": Resource temporarily unavailable.\n";
const std::string kPipeline = "Error: Failed to start a worker thread of the ";

struct StartCase {
  std::string name;
  std::vector<std::string> args;
  int startsBeforeFailure;
  std::string err;
};

TEST(ThreadStartFailureTest, EveryCommandEndsWithExitOneAMessageAndAFreeLock) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "alpha\n");
  WriteFile(w / "docs/b.txt", std::string(70000, 'b'));
  w.Save();
  TempDir data;
  std::vector<StartCase> cases{
      {"Ctrl+C handler", {"run"}, 0, "Error: Failed to start the Ctrl+C handler's thread" + kNoThread},
      {"standard-input watcher", {"run"}, 1,
       "Error: Failed to start the standard-input cancel watcher's thread" + kNoThread},
  };
  // verify starts two chunk presence workers, then two reference workers; validate two workers.
  const std::vector<std::string> verifyWorkers{"first presence", "second presence",
                                               "first reference", "second reference"};
  for (int i = 0; i < 4; ++i) {
    cases.push_back({verifyWorkers[i] + " worker", {"verify", "--parallel", "2", "@0"}, 2 + i,
                     kPipeline + "verify pipeline" + kNoThread});
  }
  for (const std::string which : {"first", "second"}) {
    cases.push_back({which + " validate worker", {"validate", "--parallel", "2", "@0"},
                     which == "first" ? 2 : 3, kPipeline + "validate pipeline" + kNoThread});
  }
  const bool twoWorkers = KovraConfig::AvailableProcessorCount() >= 2;
  for (const auto& c : cases) {
    if (!twoWorkers && c.name.starts_with("second")) continue;
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{KOVRA_HOST_PROBE_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessOptions options;
    options.workingDirectory = w.Root();
    options.environment["XDG_DATA_HOME"] = data.Path().string();
    options.environment["KOVRA_PROBE_THREAD_STARTS"] = std::to_string(c.startsBeforeFailure);
    const auto result = RunProcess(argv, options);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.err));
    EXPECT_THAT(result.err, Not(HasSubstr("Fatal error")));
    EXPECT_THAT(result.out, HasSubstr("recorded exit=1 result=failed"));
    EXPECT_THAT(result.out, HasSubstr(" lock=free "));
    EXPECT_FALSE(fs::exists(data / "kovra" / "crash"));
  }
  // Nothing was left half done: the real program checks the snapshot as before.
  EXPECT_EQ(w.Kovra({"verify", "@0"}).exitCode, 0);
  EXPECT_EQ(w.Kovra({"validate", "@0"}).exitCode, 0);
}

}  // namespace
}  // namespace kovra::test
