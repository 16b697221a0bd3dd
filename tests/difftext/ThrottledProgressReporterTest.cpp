#include <gtest/gtest.h>

#include "DiffTextTestFiles.h"
#include "core/difftext/DiffFileProgress.h"
#include "core/difftext/ThrottledProgressReporter.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(ThrottledProgressReporterTest, FirstAndForcedValuesPassAndQuickFollowersAreDropped) {
  test::RecordingSink<DiffFileProgress> sink;
  ThrottledProgressReporter<DiffFileProgress> reporter(&sink);
  reporter.Report({DiffFileProgressPhase::HashingLeft, 1, 9}, false);
  // Well within 200 ms of the first: dropped unless forced.
  reporter.Report({DiffFileProgressPhase::HashingLeft, 2, 9}, false);
  reporter.Report({DiffFileProgressPhase::HashingLeft, 3, 9}, true);
  reporter.Report({DiffFileProgressPhase::HashingLeft, 4, 9}, false);
  ASSERT_EQ(sink.values.size(), 2u);
  EXPECT_EQ(sink.values[0].CurrentBytes, 1);
  EXPECT_EQ(sink.values[1].CurrentBytes, 3);

  ThrottledProgressReporter<DiffFileProgress> silent(nullptr);
  silent.Report({}, true);  // no sink: accepted and ignored
}

}  // namespace
}  // namespace kovra
