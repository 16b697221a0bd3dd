#include "core/repair/RepairRunService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/repair/RepairMutationRollbackScope.h"
#include "support/TempDir.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

TEST(RepairRunServiceTest, CreateResultCountsTheChunkOutcomes) {
  std::vector<RepairRunChunkResult> results(3);
  results[0].Recoverable = results[0].Repaired = true;
  results[1].Recoverable = true;
  const auto result = RepairRunService::CreateResult(std::nullopt, {3, "main", "s"}, true, 4,
                                                     results, "run-1", "/tmp/run-1");
  EXPECT_EQ(result.DamagedNormalChunks, 4);
  EXPECT_EQ(result.RecoverableChunks, 2);
  EXPECT_EQ(result.UnrecoverableChunks, 1);
  EXPECT_EQ(result.RepairedChunks, 1);
  EXPECT_EQ(result.Results, results);
  EXPECT_EQ(result.Snapshot, (RepairSnapshotRef{3, "main", "s"}));
  EXPECT_TRUE(result.DryRun);
  EXPECT_EQ(result.RunId, "run-1");
  EXPECT_EQ(result.RunTempRoot, "/tmp/run-1");
  EXPECT_FALSE(result.HasTarget());
}

TEST(RepairRunServiceTest, TryDeleteDirectoryRemovesTheFolderButNotWhatLinksPointTo) {
  test::TempDir dir;
  test::WriteFile(dir / "run/backup/a.zst", "a");
  test::WriteFile(dir / "kept/b.zst", "b");
  fs::create_directory_symlink(dir / "kept", dir / "run/link");
  RepairRunService::TryDeleteDirectory((dir / "run").string());
  EXPECT_FALSE(fs::exists(dir / "run"));
  EXPECT_EQ(test::ReadFile(dir / "kept/b.zst"), "b");
  RepairRunService::TryDeleteDirectory((dir / "run").string());
  RepairRunService::TryDeleteDirectory("  ");
}

TEST(RepairRunServiceTest, AbortOrThrowCombinedReportsBothFailures) {
  const auto failure = std::make_exception_ptr(IoError("The write failed."));
  std::vector<int> undone;
  RepairMutationRollbackScope good;
  good.RegisterRollback([&] { undone.push_back(1); });
  RepairRunService::AbortOrThrowCombined(good, failure);
  EXPECT_EQ(undone, std::vector<int>{1});

  RepairMutationRollbackScope bad;
  bad.RegisterRollback([] { throw IoError("The undo failed."); });
  try {
    RepairRunService::AbortOrThrowCombined(bad, failure);
    ADD_FAILURE() << "a failed rollback went unreported";
  } catch (const AggregateError& e) {
    EXPECT_STREQ(e.what(), "Repair mutation failed and rollback also failed.");
    ASSERT_EQ(e.Errors().size(), 2u);
    EXPECT_EQ(e.Errors()[0], failure);
    try {
      std::rethrow_exception(e.Errors()[1]);
    } catch (const InvalidOperationError& rollback) {
      EXPECT_STREQ(rollback.what(), "Repair rollback failed.");
    }
  }
}

}  // namespace
}  // namespace kovra
