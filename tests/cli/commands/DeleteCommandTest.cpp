#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands/DeleteCommand.h"
#include "core/common/UtcTicks.h"
#include "support/ChildProcess.h"
#include "support/RepoFixture.h"
#include "support/TempDir.h"

// `kovra delete` run as the real program on repositories made through the lower layers.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

std::int64_t NowMs() { return UtcTicks::ToUnixMilliseconds(UtcTicks::Now()); }
constexpr std::int64_t kDayMs = 86400LL * 1000;

class DeleteCommandTest : public ::testing::Test {
 protected:
  DeleteCommandTest() : repo_(workspace_.Path()) {}

  // Snapshots made `ageDays` ago, newest first in `ids_`.
  void MakeSnapshots(const std::vector<int>& ageDays) {
    for (int age : ageDays) {
      ids_.push_back(RepoFixture::IdAt(NowMs() - age * kDayMs));
      repo_.AddSnapshot({.space = "main", .id = ids_.back()});
    }
  }
  ProcessResult Delete(std::vector<std::string> args) const {
    args.insert(args.begin(), "delete");
    ProcessOptions options;
    options.workingDirectory = workspace_.Path();
    return RunKovra(args, options);
  }
  bool Trashed(const std::string& id) const {
    return fs::exists(repo_.Root() / "tmp" / "trash" / "main" / id / "snapshot-dir" / "note.md");
  }
  std::int64_t Tombstones() const {
    return repo_.QueryInt("SELECT COUNT(*) FROM snapshot_tombstones");
  }
  std::string Usage() const { return std::string(DeleteCommand().Usage()); }

  TempDir workspace_;
  RepoFixture repo_;
  std::vector<std::string> ids_;
};

TEST_F(DeleteCommandTest, DeleteAtZeroStagesTheFolderAndTombstonesTheRow) {
  MakeSnapshots({1, 2});
  const auto result = Delete({"@0"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string path = repo_.SnapshotPath("main", ids_[0]).string();
  EXPECT_EQ(result.out, "Mode        : delete\nSpace       : main\nSnapshot    : " + ids_[0] +
                            "\nSnapshotPath: " + path + "\nManifestDB  : " + repo_.DbPath() +
                            "\nCAS         : untouched\nDeleteMode  : fast-stage\n"
                            "Deleted     : staged to .kovra/tmp/trash (cleanup is handled by "
                            "gc)\n");
  EXPECT_NE(result.err.find("Deleting (stage)... staging snapshot to trash\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(Trashed(ids_[0]));
  EXPECT_EQ(repo_.QueryText("SELECT snapshot_id FROM snapshot_tombstones"), ids_[0]);
  EXPECT_EQ(repo_.QueryInt("SELECT COUNT(*) FROM snapshots"), 1);
}

TEST_F(DeleteCommandTest, HistoryNoteAndDeleteAgreeOnAtOneAfterAFolderWasRemovedByHand) {
  MakeSnapshots({1, 2, 3});
  fs::remove_all(repo_.SnapshotPath("main", ids_[1]));
  ProcessOptions options;
  options.workingDirectory = workspace_.Path();
  EXPECT_EQ(RunKovra({"history", "resolve", "@1"}, options).out, ids_[2] + "\n");
  const auto result = Delete({"@1"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Trashed(ids_[2]));
  EXPECT_TRUE(fs::exists(repo_.SnapshotPath("main", ids_[0])));
}

TEST_F(DeleteCommandTest, KeepCountListsThenDeletesTheOldest) {
  MakeSnapshots({1, 2, 3, 4, 5});
  auto result = Delete({"--keep", "2", "--dry-run"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find("Targets")),
            "Mode        : delete-keep\nSpace       : main\nKeep        : latest 2 snapshot(s)\n"
            "DryRun      : true\nCandidates  : 5\nDelete      : 3\nManifestDB  : " +
                repo_.DbPath() + "\nCAS         : untouched\n");
  EXPECT_NE(result.out.find("\n  @2  " + ids_[2] + "  "), std::string::npos);
  EXPECT_NE(result.out.find("\n  @4  " + ids_[4] + "  "), std::string::npos);
  EXPECT_EQ(result.out.substr(result.out.size() - 22), "No changes were made.\n");
  EXPECT_EQ(Tombstones(), 0);

  result = Delete({"--KEEP", "2"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Deleting 1/3: " + ids_[2] + "\nDeleting 2/3: " + ids_[3] +
                            "\nDeleting 3/3: " + ids_[4] + "\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Deleted     : 3 snapshot(s) staged to .kovra/tmp/trash (cleanup is "
                            "handled by gc)\n"),
            std::string::npos);
  EXPECT_EQ(Tombstones(), 3);
  EXPECT_TRUE(Trashed(ids_[4]));
  EXPECT_TRUE(fs::exists(repo_.SnapshotPath("main", ids_[1])));

  result = Delete({"--keep", "2"});
  EXPECT_NE(result.out.find("No snapshots matched the keep policy.\n"), std::string::npos);
}

TEST_F(DeleteCommandTest, KeepDaysDeletesWhatIsOlderThanTheCutoff) {
  MakeSnapshots({10, 40, 50});
  auto result = Delete({"--keep", " 30D ", "--dry-run"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Keep        : 30d\nMeaning     : keep snapshots from the last 30 * "
                            "24 hours\nCutoffUtc   : "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Delete      : 2\n"), std::string::npos);
  EXPECT_EQ(Tombstones(), 0);

  result = Delete({"--keep", "30d"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Trashed(ids_[1]));
  EXPECT_TRUE(Trashed(ids_[2]));
  EXPECT_TRUE(fs::exists(repo_.SnapshotPath("main", ids_[0])));

  fs::create_directories(repo_.Root() / "snapshots" / "empty");
  result = Delete({"--keep", "30d", "--space", "empty"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("CutoffUtc   : "), std::string::npos);
  EXPECT_NE(result.out.find("No snapshots matched the keep policy.\n"), std::string::npos);
}

TEST_F(DeleteCommandTest, UsageErrorsExitTwoWithTheUsageOnStandardError) {
  MakeSnapshots({1});
  const std::string count = "--keep supports positive count or days only. Examples: 50, 30d.";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "Error: Missing <selector>."},
      {{"@0", "--dry-run"}, "Error: --dry-run is only valid with --keep."},
      {{"--keep", "5", "@0"}, "Error: <selector> and --keep cannot be used together."},
      {{"-x"}, "Error: Unknown argument '-x'."},
      {{"@0", "@1"}, "Error: Too many arguments. Expected only <selector>."},
      {{"@0", "--space"}, "Error: --space requires a value."},
      {{"--keep"}, "Error: --keep requires a value."},
      {{"--keep", "1", "--keep", "2"}, "Error: --keep can be specified only once."},
      {{"--keep", ""}, "Error: --keep requires a positive count or days value such as 50 or 30d."},
      {{"--keep", "0"}, "Error: " + count},
      {{"--keep", "-5"}, "Error: " + count},
      {{"--keep", "5x"}, "Error: " + count},
      {{"--keep", "d"}, "Error: " + count},
      {{"--keep", "99999999999"}, "Error: " + count},
  };
  for (const auto& [args, message] : cases) {
    const auto result = Delete(args);
    EXPECT_EQ(result.exitCode, 2) << message;
    EXPECT_EQ(result.err, message + "\n" + Usage() + "\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(Tombstones(), 0);
}

TEST_F(DeleteCommandTest, BadSpacesAndSelectorsAreClearErrors) {
  MakeSnapshots({1});
  auto result = Delete({"@0", "--space", "Bad/../x"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Error: Invalid space name 'Bad/../x'. Expected: [a-z][a-z0-9_-]{0,63}\n");
  result = Delete({"--keep", "1", "--space", "Main"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "Error: Invalid space name 'Main'. Expected: [a-z][a-z0-9_-]{0,63}\n");

  result = Delete({"zzz"});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "Error: Failed to resolve snapshot selector 'zzz'.");
  result = Delete({"@0", "--space", "work"});
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(Tombstones(), 0);

  TempDir elsewhere;
  ProcessOptions options;
  options.workingDirectory = elsewhere.Path();
  result = RunKovra({"delete", "@0"}, options);
  EXPECT_EQ(result.exitCode, 4);
}

TEST_F(DeleteCommandTest, AFailedDeleteReportsEveryCollectedError) {
  MakeSnapshots({1});
  repo_.Execute(
      "CREATE TRIGGER refuse BEFORE DELETE ON snapshots "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  const auto result = Delete({"@0"});
  EXPECT_EQ(result.exitCode, 1);
  // The first line names the first cause; the whole chain follows.
  const auto headline = result.err.find("Error: Delete failed. ");
  ASSERT_NE(headline, std::string::npos) << result.err;
  const std::string firstLine =
      result.err.substr(headline, result.err.find('\n', headline) - headline);
  EXPECT_NE(firstLine.find("refused by test"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Snapshot delete encountered one or more errors."), std::string::npos);
  EXPECT_NE(result.err.find("Failed while staging delete to trash."), std::string::npos);
  EXPECT_NE(result.err.find("refused by test"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::exists(repo_.SnapshotPath("main", ids_[0]) / "note.md"));
}

TEST(DeleteKeepPolicyTest, ResolvesTargetsAndCountsUnknownTimes) {
  const std::int64_t now = UtcTicks::FromUnixMilliseconds(1800000000000);
  const std::int64_t day = 86400LL * UtcTicks::kTicksPerSecond;
  std::vector<HistoryItem> items(4);
  items[0].CreatedUtcTicks = now - day;
  items[1].CreatedUtcTicks = now - 30 * day;  // exactly at the cut-off: kept
  items[2].CreatedUtcTicks = std::nullopt;
  items[3].CreatedUtcTicks = now - 30 * day - 1;
  for (int i = 0; i < 4; ++i) items[i].Index = i;
  std::optional<std::int64_t> cutoff;
  int unknown = 0;
  auto targets = DeleteCommand::ResolveKeepTargets(items, {true, 30}, now, cutoff, unknown);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].Index, 3);
  EXPECT_EQ(cutoff, now - 30 * day);
  EXPECT_EQ(unknown, 1);

  targets = DeleteCommand::ResolveKeepTargets(items, {false, 3}, now, cutoff, unknown);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].Index, 3);
  EXPECT_FALSE(cutoff);
  EXPECT_TRUE(DeleteCommand::ResolveKeepTargets(items, {false, 4}, now, cutoff, unknown).empty());
  EXPECT_TRUE(DeleteCommand::ResolveKeepTargets({}, {true, 1}, now, cutoff, unknown).empty());
  EXPECT_TRUE(cutoff.has_value());
}

}  // namespace
}  // namespace kovra::test
