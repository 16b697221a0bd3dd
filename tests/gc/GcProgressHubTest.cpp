#include <gtest/gtest.h>

#include <vector>

#include "core/common/KovraErrors.h"
#include "core/gc/GcProgressHub.h"
#include "support/RecordingSink.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using RecordingSink = test::RecordingSink<GcProgress>;

TEST(GcProgressHubTest, ReportsAtStartAndTheLastPhaseAndCountersAfterABurst) {
  RecordingSink reporter;
  {
    GcProgressHub hub(reporter);
    for (int phase = 1; phase <= 5; ++phase) hub.SetPhase(phase);
    hub.Set(GcProgressHub::GarbageObjects, 7);
    hub.Add(GcProgressHub::DeletedBytes, 3);
    hub.Add(GcProgressHub::DeletedBytes, 4);
    hub.SetManifestScanCounters(1, 2, 3);
    hub.Signal();
    hub.Finish();
    hub.Finish();
    const GcProgress last = hub.Snapshot();
    EXPECT_EQ(last.Phase, 5);
    EXPECT_EQ(last.GarbageObjects, 7);
    EXPECT_EQ(last.DeletedBytes, 7);
    EXPECT_EQ(last.ReachableChunks, 1);
    EXPECT_EQ(last.ManifestBytesDone, 2);
    EXPECT_EQ(last.ManifestBytesTotal, 3);
  }
  const auto seen = reporter.values;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().Phase, 0);
}

// However late the hub's thread runs, each phase change reaches the reporter in order with the
// counters it was set after, and what is pending when the hub is disposed is still reported.
TEST(GcProgressHubTest, PhaseChangesOfABurstAreEachReportedInOrderWithTheirCounters) {
  RecordingSink reporter;
  {
    GcProgressHub hub(reporter);
    for (int phase = 1; phase <= 6; ++phase) {
      hub.Set(GcProgressHub::DeletedObjects, phase * 10);
      hub.SetPhase(phase);
    }
    hub.Finish();
  }
  std::vector<std::pair<std::int32_t, std::int64_t>> changes;
  for (const GcProgress& p : reporter.values) {
    if (changes.empty() || changes.back().first != p.Phase) {
      changes.emplace_back(p.Phase, p.DeletedObjects);
    }
  }
  const std::vector<std::pair<std::int32_t, std::int64_t>> wanted = {
      {0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}};
  EXPECT_EQ(changes, wanted);
}

TEST(GcProgressHubTest, AFailingReporterNeverDisturbsTheHub) {
  RecordingSink reporter;
  reporter.onReport = [](const GcProgress&) { throw IoError("The console is gone."); };
  GcProgressHub hub(reporter);
  hub.SetPhase(2);
  hub.Finish();
  EXPECT_FALSE(reporter.values.empty());
}

}  // namespace
}  // namespace kovra
