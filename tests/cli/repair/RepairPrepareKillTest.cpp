#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// The first `kovra repair prepare` of a repository, killed right before each of its durable steps
// in turn (every commit of repair.db, every flush and rename of a shard): the next prepare
// succeeds, leaves no temporary shard file, and its repair data verifies.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

std::vector<std::string> TemporaryShards(const fs::path& root) {
  std::vector<std::string> found;
  const fs::path shards = root / ".kovra/store/repair/shards";
  if (!fs::exists(shards)) return found;
  for (const auto& e : fs::recursive_directory_iterator(shards)) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) {
      found.push_back(e.path().string());
    }
  }
  return found;
}

TEST(RepairPrepareKillTest, KilledAtEveryDurableStepTheNextPrepareSucceedsAndLeavesNoTemporary) {
  SnapshotWorkspace made;
  for (int i = 0; i < 12; ++i) {
    std::string text;
    for (int j = 0; j < 40 + i * 37; ++j) text += std::to_string(i * 1000 + j) + " ";
    WriteFile(made / ("files/f" + std::to_string(i) + ".txt"), text);
  }
  made.Save();

  ProcessOptions options;
  const auto repair = [&options](const fs::path& root, const std::string& subcommand) {
    options.workingDirectory = root;
    const auto r = RunKovra({"repair", subcommand, "@0"}, options);
    options.environment.clear();
    return r;
  };
  bool completed = false;
  bool leftTemporaries = false;
  for (int step = 1; step < 200 && !completed; ++step) {
    TempDir copy;
    fs::copy(made.Root(), copy.Path(), fs::copy_options::recursive);
    const std::string label = "killed at step " + std::to_string(step);
    options.environment = {{"KOVRA_TEST_CRASH_AT_STEP", std::to_string(step)}};
    const auto killed = repair(copy.Path(), "prepare");
    completed = killed.exitCode == 0;
    if (!completed) {
      ASSERT_EQ(killed.exitCode, 128 + 9) << label << "\n" << killed.err;
    }
    leftTemporaries = leftTemporaries || !TemporaryShards(copy.Path()).empty();

    const auto again = repair(copy.Path(), "prepare");
    ASSERT_EQ(again.exitCode, 0) << label << "\n" << again.err;
    EXPECT_EQ(TemporaryShards(copy.Path()), std::vector<std::string>{}) << label;
    const auto verify = repair(copy.Path(), "verify");
    EXPECT_EQ(verify.exitCode, 0) << label << "\n" << verify.out << verify.err;
  }
  EXPECT_TRUE(completed) << "the prepare never ran to its end";
  // Some kill must have caught shards written but not yet named.
  EXPECT_TRUE(leftTemporaries);
}

}  // namespace
}  // namespace kovra::test
