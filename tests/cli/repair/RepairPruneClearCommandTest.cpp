#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/GoldenText.h"
#include "support/PreparedRepairWorkspace.h"

// `kovra repair prune | clear` run as the real program on a repository with prepared repair data.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessResult;

class RepairPruneClearCommandTest : public ::testing::Test {
 protected:
  ProcessResult Repair(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"repair"};
    all.insert(all.end(), args.begin(), args.end());
    return prepared_.Workspace().Kovra(all);
  }
  // The shard files and the bytes of repair.db.
  std::map<std::string, std::string> RepairState() const {
    const fs::path folder = prepared_.Workspace().Root() / ".kovra/store/repair";
    auto state = test::DescribeTree(folder / "shards", {});
    if (fs::exists(folder / "repair.db")) state["repair.db"] = test::ReadFile(folder / "repair.db");
    return state;
  }
  std::map<std::string, std::string> ShardValues() const {
    std::set<std::string> hashes;
    for (const auto& group : prepared_.GroupShards()) hashes.insert(group.begin(), group.end());
    std::map<std::string, std::string> values{{"snapshot_id", prepared_.SnapshotId()}};
    int i = 0;
    for (const auto& hash : hashes) values["shard" + std::to_string(++i)] = hash;
    return values;
  }

  test::PreparedRepairWorkspace prepared_;
};

TEST_F(RepairPruneClearCommandTest, PruneRemovesTheDataOfADeletedSnapshot) {
  const auto nothing = Repair({"prune", "--dry-run"});
  ASSERT_EQ(nothing.exitCode, 0) << nothing.err;
  EXPECT_EQ(nothing.out, test::GoldenText("repair_prune_nothing.txt", {}, nothing.out));

  const auto values = ShardValues();
  const auto r = prepared_.Workspace().Kovra({"delete", prepared_.SnapshotId()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto before = RepairState();
  const auto dry = Repair({"prune", "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, test::GoldenText("repair_prune_dry_run.txt", values, dry.out));
  EXPECT_EQ(dry.err.rfind("repair prune dry-run: starting repair prune dry-run\n", 0), 0u)
      << dry.err;
  EXPECT_EQ(RepairState(), before);

  const auto pruned = Repair({"prune", "--space", "main"});
  ASSERT_EQ(pruned.exitCode, 0) << pruned.err;
  EXPECT_EQ(pruned.out, test::GoldenText("repair_prune.txt", values, pruned.out));
  for (const auto& [key, hash] : values) {
    if (key.starts_with("shard")) {
      EXPECT_FALSE(fs::exists(prepared_.ShardFile(hash))) << hash;
    }
  }
}

TEST_F(RepairPruneClearCommandTest, ClearCountsThenDeletesEverySpace) {
  const auto shards = ShardValues();
  const auto before = RepairState();
  const auto dry = Repair({"clear", "--all-spaces", "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, test::GoldenText("repair_clear_dry_run.txt", {}, dry.out));
  EXPECT_EQ(RepairState(), before);

  const auto other = Repair({"clear", "--space", "docs", "--force"});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(RepairState(), before);

  const auto forced = Repair({"clear", "--space", "main", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(forced.out, test::GoldenText("repair_clear.txt", {}, forced.out));
  for (const auto& [key, hash] : shards) {
    if (key.starts_with("shard")) {
      EXPECT_FALSE(fs::exists(prepared_.ShardFile(hash))) << hash;
    }
  }
}

}  // namespace
}  // namespace kovra
