/*
 * Checks the text that RepairProgressReporter makes of a progress value and the moments at which
 * that text reaches the stream. The first test compares BuildLine results alone, and the others
 * send values through Report and FinishLine into a string stream. Redirected output is a series of
 * whole lines, while terminal output is one line redrawn after a carriage return. Time matters to
 * both Report and FinishLine: a value held back by the throttle stays pending until a newer one
 * replaces it or FinishLine draws it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress/RepairProgressReporter.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// The defaults stand for no counts, no bytes, no message and not final, so a case spells out just
// the parts it is about.
RepairProgress Value(RepairProgressStage stage, std::int64_t current = 0, std::int64_t total = 0,
                     std::int64_t currentBytes = 0, std::int64_t totalBytes = 0,
                     std::optional<std::string> message = std::nullopt, bool final = false) {
  return RepairProgress{stage, current, total, currentBytes, totalBytes, std::move(message), final};
}

TEST(RepairProgressReporterTest, LinesOfValues) {
  const RepairProgressReporter r("repair estimate", std::cerr, true);
  struct Case {
    RepairProgress value;
    std::string line;
  };
  // Rows cover the limits of the format. 5000 bytes print as 4.9 KiB (5000/1024 = 4.88), and 5000
  // of 1000 is held at 100.0%. A current of -5 bytes shows as 0 B, and a total of -1 counts as no
  // total. A blank message falls back to the stage name, and a stage outside the enum to "repair".
  const std::vector<Case> cases{
      {Value(RepairProgressStage::CheckingSourceChunks, 1200, 5000),
       "repair estimate: checking source chunks (1200/5000)"},
      {Value(RepairProgressStage::InspectingNormalCas), "repair estimate: inspecting normal CAS"},
      {Value(RepairProgressStage::Starting, 0, 0, 0, 0, "  loading RepairSets  "),
       "repair estimate: loading RepairSets"},
      {Value(RepairProgressStage::Planning, 0, 0, 0, 0, "   "), "repair estimate: planning"},
      {Value(RepairProgressStage::Planning, 7), "repair estimate: planning (7)"},
      {Value(RepairProgressStage::Planning, 0, 0, 2048), "repair estimate: planning (2.0 KiB)"},
      {Value(RepairProgressStage::WritingRepairGroups, 1, 4, 1024, 4096),
       "repair estimate: writing repair groups (1/4, 1.0 KiB/4.0 KiB 25.0%)"},
      {Value(RepairProgressStage::Planning, 0, 0, 5000, 1000),
       "repair estimate: planning (4.9 KiB/1000 B 100.0%)"},
      {Value(RepairProgressStage::Planning, 0, 0, -5, 1000),
       "repair estimate: planning (0 B/1000 B 0.0%)"},
      {Value(RepairProgressStage::Planning, 3, -1, 0, -1), "repair estimate: planning (3)"},
      {Value(static_cast<RepairProgressStage>(15)), "repair estimate: repair"},
      {Value(static_cast<RepairProgressStage>(-1)), "repair estimate: repair"},
  };
  for (const auto& c : cases) EXPECT_EQ(r.BuildLine(c.value), c.line);
  // A blank prefix is replaced by "repair", so the line never starts with a bare colon.
  EXPECT_EQ(RepairProgressReporter("  ", std::cerr, true).BuildLine(
                Value(RepairProgressStage::Completed)),
            "repair: completed");
}

TEST(RepairProgressReporterTest, RedirectedDrawsWholeLinesThrottledExceptFinalOnes) {
  std::ostringstream out;
  std::int64_t now = 0;
  // The lambda reads now by reference, so assigning to now moves the reporter's clock without any
  // waiting.
  RepairProgressReporter r("repair prepare", out, true, [&now] { return now; });
  r.Report(Value(RepairProgressStage::Starting, 0, 0, 0, 0, "starting repair prepare"));
  // Within 250 ms of the first draw: kept, not drawn.
  now = 249;
  r.Report(Value(RepairProgressStage::ResolvingSnapshot));
  r.Report(Value(RepairProgressStage::EnumeratingSourceChunks, 3));
  // Final values and the completed stage are drawn at once.
  r.Report(Value(RepairProgressStage::Planning, 0, 0, 0, 0, "done here", true));
  r.Report(Value(RepairProgressStage::Completed, 2, 2));
  // The clock still stands at 249, so this ordinary value is held back and is missing from the
  // first comparison.
  r.Report(Value(RepairProgressStage::CreatingRepairSet));
  EXPECT_EQ(out.str(),
            "repair prepare: starting repair prepare\n"
            "repair prepare: done here\n"
            "repair prepare: completed (2/2)\n");
  // Finishing draws the newest value it has not shown, and ends nothing more.
  r.FinishLine(true);
  r.FinishLine(false);
  EXPECT_EQ(out.str(),
            "repair prepare: starting repair prepare\n"
            "repair prepare: done here\n"
            "repair prepare: completed (2/2)\n"
            "repair prepare: creating RepairSet\n");
}

TEST(RepairProgressReporterTest, TerminalRewritesOneLineAndEndsItOnFinish) {
  std::ostringstream out;
  RepairProgressReporter r("repair status", out, false);
  // Finishing before any value was reported must write nothing, not even a newline.
  r.FinishLine(true);
  EXPECT_EQ(out.str(), "");
  r.Report(Value(RepairProgressStage::Starting, 0, 0, 0, 0, "a message of some length"));
  // No clock is passed in this test, so the value is marked final to be drawn however soon it
  // follows the first.
  r.Report(Value(RepairProgressStage::Completed, 1, 1, 0, 0, "short", true));
  r.Report(Value(RepairProgressStage::Completed, 12345, 12345, 0, 0, "a longer message than both",
                 true));
  r.FinishLine(true);
  const std::string first = "repair status: a message of some length";
  const std::string second = "repair status: short (1/1)";
  // The shorter line must blank out the rest of the longer one: 39 - 26 = 13 spaces. The sizes are
  // unsigned, so first has to stay the longer string.
  const std::string padding(first.size() - second.size(), ' ');
  EXPECT_EQ(out.str(), "\r" + first + "\r" + second + padding +
                           "\rrepair status: a longer message than both (12345/12345)\n");
  r.FinishLine(false);
  EXPECT_EQ(out.str().back(), '\n');
  // The first newline is also the last character, which proves that the second FinishLine added
  // none.
  EXPECT_EQ(out.str().find("\n"), out.str().size() - 1);
}

TEST(RepairProgressReporterTest, ReportsFromManyThreadsNeverInterleave) {
  std::ostringstream out;
  RepairProgressReporter r("repair estimate", out, true);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&r, t] {
      for (int i = 0; i < 200; ++i) {
        // Each value is final, so the throttle drops none and the line count can be exact.
        r.Report(
            Value(RepairProgressStage::CheckingSourceChunks, t, 8, i, 200, std::nullopt, true));
      }
    });
  }
  // Destroying a jthread joins it, so all writers have ended before the stream is read.
  threads.clear();
  std::istringstream lines(out.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_EQ(line.rfind("repair estimate: checking source chunks (", 0), 0u) << line;
    ASSERT_EQ(line.back(), ')') << line;
  }
  // Two lines run together would lower the count even if the prefix and the closing bracket still
  // matched.
  EXPECT_EQ(count, 8 * 200);
}

}  // namespace
}  // namespace kovra
