#include <gtest/gtest.h>

#include "core/repair/database/RepairSetSummary.h"
#include "core/repair/operations/RepairClearResult.h"
#include "core/repair/operations/RepairProgress.h"
#include "core/repair/operations/RepairPruneResult.h"
#include "core/repair/operations/RepairRunResult.h"
#include "core/repair/operations/RepairSourceCleanCheckResult.h"
#include "core/repair/stores/RepairNormalCasChunkCheck.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(RepairRecordsTest, ComputedFlagsFollowTheirFields) {
  RepairSourceCleanCheckResult check{10, 100, 0, 3, {}, {"A (actual B)"}};
  EXPECT_FALSE(check.IsClean());
  check.CorruptedChunks = 0;
  EXPECT_TRUE(check.IsClean());

  const RepairSourceChunk chunk{"A", 1, "p", "", "", 0};
  EXPECT_TRUE((RepairNormalCasChunkCheck{chunk, "missing", "normal CAS chunk missing"}.IsDamaged()));
  EXPECT_TRUE((RepairNormalCasChunkCheck{chunk, "corrupted", "x"}.IsDamaged()));
  EXPECT_FALSE((RepairNormalCasChunkCheck{chunk, "Missing", "x"}.IsDamaged()));
  EXPECT_FALSE((RepairNormalCasChunkCheck{chunk, "ok", std::nullopt}.IsDamaged()));

  RepairRunResult run;
  EXPECT_FALSE(run.HasTarget());
  EXPECT_FALSE(run.Ok());
  run.RepairSet = RepairSetRow{};
  run.DryRun = true;
  EXPECT_TRUE(run.HasTarget());
  EXPECT_TRUE(run.Ok());
  run.UnrecoverableChunks = 1;
  EXPECT_FALSE(run.Ok());

  RepairClearResult clear;
  clear.DryRun = true;
  EXPECT_FALSE(clear.Applied());
  clear.DryRun = false;
  EXPECT_TRUE(clear.Applied());

  RepairPruneResult prune;
  prune.OrphanRepairGroupIds = {4, 5};
  prune.OrphanRepairChunks = {"A"};
  EXPECT_EQ(prune.OrphanRepairGroupCount(), 2);
  EXPECT_EQ(prune.OrphanRepairChunkCount(), 1);
  EXPECT_EQ(prune.DeletedSnapshotSetCount(), 0);
}

TEST(RepairRecordsTest, ProgressShowsItsMessageOrTheStageLabel) {
  struct Row {
    RepairProgress progress;
    const char* label;
  };
  for (const Row& row : {
           Row{{RepairProgressStage::Planning, 0, 0, 0, 0, "  matching groups ", false},
               "matching groups"},
           Row{{RepairProgressStage::CreatingRepairSet, 0, 0, 0, 0, "   ", false},
               "creating RepairSet"},
           Row{{RepairProgressStage::InspectingNormalCas, 0, 0, 0, 0, std::nullopt, false},
               "inspecting normal CAS"},
           Row{{static_cast<RepairProgressStage>(15), 0, 0, 0, 0, std::nullopt, false}, "repair"},
       }) {
    EXPECT_EQ(row.progress.DisplayLabel(), row.label);
  }
  EXPECT_TRUE((RepairProgress{RepairProgressStage::Completed, 0, 0, 0, 0, {}, false})
                  .BypassesThrottle());
  EXPECT_TRUE(
      (RepairProgress{RepairProgressStage::Pruning, 0, 0, 0, 0, {}, true}).BypassesThrottle());
  EXPECT_FALSE(
      (RepairProgress{RepairProgressStage::Pruning, 0, 0, 0, 0, {}, false}).BypassesThrottle());
}

TEST(RepairRecordsTest, SummaryAddsFourFiguresToTheSetRow) {
  RepairSetRow row;
  row.Id = 5;
  row.Space = "main";
  row.RepairShardBytes = 4096;
  row.CompletedAt = std::nullopt;
  const auto summary = RepairSetSummary::FromRow(row);
  EXPECT_EQ(summary.Id, 5);
  EXPECT_EQ(summary.ChunkerId, "rdp_shard_v1");
  EXPECT_EQ(summary.TapeCount, 0);
  EXPECT_EQ(summary.SkippedChunkCount, 0);
  EXPECT_EQ(summary.RawRepairBytes, 4096);
  EXPECT_EQ(summary.StoredRepairBytes, 4096);
  const std::string text = summary.ToString();
  EXPECT_TRUE(text.starts_with("RepairSetSummary { Id = 5, SourceSnapshotId = , Space = main,"))
      << text;
  EXPECT_TRUE(text.ends_with("CompletedAt = , TapeCount = 0, SkippedChunkCount = 0, "
                             "RawRepairBytes = 4096, StoredRepairBytes = 4096 }"))
      << text;
}

TEST(RepairRecordsTest, TextFormNamesEveryFieldWithNestedRecords) {
  RepairRunResult run;
  run.Snapshot = RepairSnapshotRef{7, "main", "S1"};
  run.Results = {RepairRunChunkResult{"A", 10, "missing", true, false, std::nullopt}};
  run.RunId = "r";
  EXPECT_EQ(run.ToString(),
            "RepairRunResult { RepairSet = , Snapshot = RepairSnapshotRef { Seq = 7, Space = main, "
            "SnapshotId = S1 }, DryRun = False, DamagedNormalChunks = 0, RecoverableChunks = 0, "
            "UnrecoverableChunks = 0, RepairedChunks = 0, Results = [1 items], RunId = r, "
            "RunTempRoot = , HasTarget = False, Ok = False }");
}

}  // namespace
}  // namespace kovra
