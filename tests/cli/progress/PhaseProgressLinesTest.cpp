#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/progress/DeleteProgressReporter.h"
#include "cli/progress/GcProgressReporter.h"
#include "support/CapturedFile.h"

// The bytes the phase-by-phase progress of gc and delete puts on standard error; the desktop
// program reads the redirected form line by line.
namespace kovra {
namespace KOVRA_UNITY_ID {

GcProgress GcPhase(std::int32_t phase, std::int64_t manifests = 0, std::int64_t chunks = 0) {
  GcProgress p;
  p.Phase = phase;
  p.ManifestsScanned = manifests;
  p.ReachableChunks = chunks;
  return p;
}

struct GcLinesCase {
  const char* Name;
  bool IsTerminal;
  std::string Expected;
};

class GcProgressLines : public ::testing::TestWithParam<GcLinesCase> {};

// A phase change draws the old phase once more with the newest counters, ends its line and
// draws the new phase at once; the done phase draws nothing; FinishLine draws and ends the line.
TEST_P(GcProgressLines, EachPhaseEndsWithItsNewestCountersAndTheLastLineIsEnded) {
  const GcLinesCase& c = GetParam();
  test::CapturedFile out;
  GcOptions options;
  GcProgressReporter reporter(options, out.Get(), c.IsTerminal);
  reporter.Report(GcPhase(0));
  reporter.Report(GcPhase(1, 1, 42));
  reporter.Report(GcPhase(3));
  reporter.Report(GcPhase(6));
  reporter.FinishLine(true);
  reporter.FinishLine(false);
  EXPECT_EQ(out.Text(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GcProgressLines,
    ::testing::Values(
        GcLinesCase{"Redirected", false,
                    "GC... starting...\n"
                    "GC... starting...\n"
                    "GC... scanning manifests...  done 1  chunks 42  0.0 B\n"
                    "GC... scanning manifests...  done 0  chunks 0  0.0 B\n"
                    "GC... analyzing...  garbage 0  0.0 B\n"
                    "GC... analyzing...  garbage 0  0.0 B\n"},
        GcLinesCase{"Terminal", true,
                    "\rGC... starting...\rGC... starting...\n"
                    "\rGC... scanning manifests...  done 1  chunks 42  0.0 B"
                    "\rGC... scanning manifests...  done 0  chunks 0  0.0 B \n"
                    "\rGC... analyzing...  garbage 0  0.0 B"
                    "\rGC... analyzing...  garbage 0  0.0 B\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DeleteProgressLinesTest, OnceStagingWasSeenEveryDrawingShowsTheStagingText) {
  test::CapturedFile out;  // a file: the redirected form, one line per drawing
  std::int64_t now = 0;
  DeleteProgressReporter reporter(out.Get(), [&now] { return now; });
  reporter.Report({0, std::nullopt, 0, 0});
  // Within 200 ms of the first drawing: kept, not drawn.
  now = 199;
  reporter.Report({2, "snapshot-folder", 0, 0});
  reporter.Report({1, "manifest.db", 0, 0});
  reporter.Report({3, std::nullopt, 0, 0});
  reporter.FinishLine(true);
  reporter.FinishLine(false);
  EXPECT_EQ(out.Text(),
            "Deleting (start)...\n"
            "Deleting (stage)... staging snapshot to trash\n");
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
