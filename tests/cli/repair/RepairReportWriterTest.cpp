#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/repair/RepairReportWriter.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(RepairReportWriterTest, RatiosAndSamples) {
  EXPECT_EQ(RepairReportWriter::FormatRatio(1, 4), "25.00 %");
  EXPECT_EQ(RepairReportWriter::FormatRatio(2, 3), "66.67 %");
  EXPECT_EQ(RepairReportWriter::FormatRatio(3, 2), "150.00 %");
  EXPECT_EQ(RepairReportWriter::FormatRatio(5, 0), "n/a");
  EXPECT_EQ(RepairReportWriter::FormatRatio(5, -1), "n/a");
  EXPECT_EQ(RepairReportWriter::FormatSamples("missing samples", {}), "");
  EXPECT_EQ(RepairReportWriter::FormatSamples("missing samples", {"A", "B"}),
            "missing samples:\n  - A\n  - B\n");
}

TEST(RepairReportWriterTest, EstimateOfADirtySourceListsOnlyTheSamplesItHas) {
  RepairEstimateResult result;
  result.Snapshot = {7, "dev", "S1"};
  result.Source.Chunks.resize(3);
  result.Source.SourceTotalBytes = 3 * 1024 * 1024;
  result.CleanCheck = {3, 2048, 2, 0, {"AA", "BB"}, {}};
  EXPECT_EQ(RepairReportWriter::FormatEstimate(result, 4),
            "Repair estimate for S1\n\nSource:\n  space: dev\n  seq: 7\n  chunks: 3\n  size: 3.0 "
            "MiB\n  clean check parallel: 4\n\nClean check:\n  checked chunks: 3\n  checked "
            "bytes: 2.0 KiB\n  missing chunks: 2\n  corrupted chunks: 0\n\nsource snapshot is not "
            "clean.\nmissing samples:\n  - AA\n  - BB\nrepair estimate aborted.\n");
  result.CleanCheck = {3, 2048, 0, 1, {}, {"CC (length 1 != 2)"}};
  EXPECT_TRUE(RepairReportWriter::FormatEstimate(result, 4)
                  .ends_with("\n\nsource snapshot is not clean.\ncorrupted samples:\n  - CC "
                             "(length 1 != 2)\nrepair estimate aborted.\n"));
}

TEST(RepairReportWriterTest, PrepareOfAReusedSetSaysSoUnderItsId) {
  RepairPrepareResult result;
  result.RepairSetId = 9;
  result.ReusedExistingRepairSet = true;
  result.Snapshot = {1, "main", "S"};
  result.Plan.SourceCasPhysicalBytes = 0;
  const std::string text = RepairReportWriter::FormatPrepare(result, 2);
  EXPECT_EQ(text.rfind("Repair prepare for S\n\nRepairSet: 9\nReused existing complete "
                       "RepairSet.\nSource:\n",
                       0),
            0u)
      << text;
  EXPECT_TRUE(text.ends_with("  effective overhead: n/a\n")) << text;
}

TEST(RepairReportWriterTest, StatusHeadsEachSpaceAndSnapshotOnce) {
  const auto set = [](std::int64_t id, std::string space, std::string snapshot,
                      std::optional<std::string> completed) {
    RepairSetSummary summary;
    summary.Id = id;
    summary.Space = std::move(space);
    summary.SourceSnapshotId = std::move(snapshot);
    summary.Status = completed ? "complete" : "building";
    summary.CreatedAt = "C";
    summary.CompletedAt = std::move(completed);
    return summary;
  };
  RepairStatusResult result;
  result.Sets = {set(1, "a", "S2", "D"), set(2, "a", "S2", std::nullopt), set(3, "b", "S2", " "),
                 set(4, "b", "S1", "E")};
  std::vector<std::string> kept;
  const std::string text = RepairReportWriter::FormatStatus(result);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) != 0 || line.rfind("    c", 0) == 0) kept.push_back(line);
  }
  const std::vector<std::string> expected{
      "Repair status", "", "Snapshot S2", "  space: a", "  RepairSet 1", "    created: C",
      "    completed: D", "  RepairSet 2", "    created: C", "Snapshot S2", "  space: b",
      "  RepairSet 3", "    created: C", "Snapshot S1", "  space: b", "  RepairSet 4",
      "    created: C", "    completed: E"};
  EXPECT_EQ(kept, expected) << text;
}

}  // namespace
}  // namespace kovra
