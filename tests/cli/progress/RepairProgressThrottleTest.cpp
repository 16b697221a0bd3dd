#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/progress/RepairProgressReporter.h"

// The display's throttle and line handling timed by a clock the test sets.
namespace kovra {
namespace KOVRA_UNITY_ID {

RepairProgress Value(RepairProgressStage stage, std::int64_t current = 0, std::int64_t total = 0,
                     std::optional<std::string> message = std::nullopt, bool isFinal = false) {
  RepairProgress value;
  value.Stage = stage;
  value.Current = current;
  value.Total = total;
  value.Message = std::move(message);
  value.IsFinal = isFinal;
  return value;
}

// A reporter on a string stream with a clock the test sets.
class ReporterFixture {
 public:
  explicit ReporterFixture(bool redirected, std::string prefix = "repair run")
      : reporter(std::move(prefix), out, redirected, [this] { return now; }) {}
  std::ostringstream out;
  std::int64_t now = 0;
  RepairProgressReporter reporter;
};

TEST(RepairProgressThrottleTest, RedirectedEveryDrawnValueIsOneLine) {
  ReporterFixture f(true);
  f.reporter.Report(Value(RepairProgressStage::InspectingNormalCas, 1, 10));
  f.now = 100;  // within 250 ms of the last draw: kept, not drawn
  f.reporter.Report(Value(RepairProgressStage::InspectingNormalCas, 2, 10));
  f.now = 101;  // final and Completed values are drawn at once
  f.reporter.Report(Value(RepairProgressStage::ReconstructingDamagedChunks, 0, 0, "x", true));
  f.now = 102;
  f.reporter.Report(Value(RepairProgressStage::Completed, 3, 3));
  f.now = 400;
  f.reporter.Report(Value(RepairProgressStage::WritingRepairedChunks, 7));
  f.now = 401;  // throttled, then drawn by FinishLine because it differs from the last line
  f.reporter.Report(Value(static_cast<RepairProgressStage>(15), 8, 9));
  f.reporter.FinishLine(true);
  f.reporter.FinishLine(false);
  EXPECT_EQ(f.out.str(),
            "repair run: inspecting normal CAS (1/10)\n"
            "repair run: x\n"
            "repair run: completed (3/3)\n"
            "repair run: writing repaired chunks (7)\n"
            "repair run: repair (8/9)\n");
}

TEST(RepairProgressThrottleTest, OnATerminalOneLineIsRewrittenAndEndedOnce) {
  ReporterFixture f(false, " ");
  f.reporter.Report(Value(RepairProgressStage::Pruning, 0, 0, "  loading RepairSets  "));
  f.now = 300;
  f.reporter.Report(Value(RepairProgressStage::Pruning, 12, 40));
  f.now = 350;  // throttled, then drawn by FinishLine because it differs from the screen
  f.reporter.Report(Value(RepairProgressStage::Pruning, 13, 40));
  f.reporter.FinishLine(true);
  f.reporter.FinishLine(false);
  EXPECT_EQ(f.out.str(),
            "\rrepair: loading RepairSets"
            "\rrepair: pruning (12/40)   "
            "\rrepair: pruning (13/40)\n");
}

}  // namespace
}  // namespace kovra
