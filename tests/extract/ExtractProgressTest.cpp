#include <gtest/gtest.h>

#include "core/extract/ExtractProgress.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// Two workers can hand in their counters in the opposite order to the one they read them in; the
// totals kept must still be the newest ones, or the closing line reports an unfinished run.
TEST(ExtractProgressTest, AnOlderReportArrivingLateNeverMovesTheTotalsBack) {
  ExtractProgress kept;
  kept.Advance({"b", 5, 5, 303, 303, 1, 2});
  kept.Advance({"a", 2, 5, 300, 303, 0, 2});
  EXPECT_EQ(kept.CurrentItem, "a");
  EXPECT_EQ(kept.DoneFiles, 5);
  EXPECT_EQ(kept.FoundFiles, 5);
  EXPECT_EQ(kept.DoneBytes, 303);
  EXPECT_EQ(kept.TotalBytes, 303);
  EXPECT_EQ(kept.SkippedFiles, 1);
  EXPECT_EQ(kept.RequestedFiles, 2);
}

}  // namespace
}  // namespace kovra
