#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/gc/GcProgressHub.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

class RecordingReporter final : public IProgressSink<GcProgress> {
 public:
  explicit RecordingReporter(bool fail = false) : fail_(fail) {}
  void Report(const GcProgress& progress) override {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(progress);
    }
    if (fail_) throw IoError("The console is gone.");
  }
  std::vector<GcProgress> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  bool fail_;
  std::mutex mutex_;
  std::vector<GcProgress> seen_;
};

TEST(GcProgressHubTest, ReportsAtStartAndTheLastPhaseAndCountersAfterABurst) {
  RecordingReporter reporter;
  {
    GcProgressHub hub(reporter);
    for (int phase = 1; phase <= 5; ++phase) hub.SetPhase(phase);
    hub.Set(GcProgressHub::GarbageObjects, 7);
    hub.Add(GcProgressHub::DeletedBytes, 3);
    hub.Add(GcProgressHub::DeletedBytes, 4);
    hub.SetManifestScanCounters(1, 2, 3);
    hub.Signal();
    hub.Dispose();
    hub.Dispose();
    const GcProgress last = hub.Snapshot();
    EXPECT_EQ(last.Phase, 5);
    EXPECT_EQ(last.GarbageObjects, 7);
    EXPECT_EQ(last.DeletedBytes, 7);
    EXPECT_EQ(last.ReachableChunks, 1);
    EXPECT_EQ(last.ManifestBytesDone, 2);
    EXPECT_EQ(last.ManifestBytesTotal, 3);
  }
  const auto seen = reporter.Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().Phase, 0);
}

TEST(GcProgressHubTest, AFailingReporterNeverDisturbsTheHub) {
  RecordingReporter reporter(true);
  GcProgressHub hub(reporter);
  hub.SetPhase(2);
  hub.Dispose();
  EXPECT_FALSE(reporter.Seen().empty());
}

}  // namespace
}  // namespace kovra
