#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/common/ProgressThrottle.h"
#include "core/difftext/DiffFileProgress.h"
#include "support/RecordingSink.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

struct ThrottleStep {
  std::int64_t Now;
  bool Force;
  bool Passes;
};

struct ThrottleCase {
  const char* Name;
  std::int64_t IntervalMs;
  std::vector<ThrottleStep> Steps;
};

const std::vector<ThrottleCase> kThrottleCases = {
    {"FirstValuePassesWhateverTheTime", 200, {{5000, false, true}}},
    {"QuickFollowersAreDroppedUntilTheIntervalIsOver",
     200,
     {{0, false, true}, {199, false, false}, {200, false, true}, {250, false, false},
      {400, false, true}}},
    {"ForcedValuesPassAndStartTheNextInterval",
     200,
     {{0, false, true}, {50, true, true}, {240, false, false}, {250, false, true}}},
    {"DroppedValuesDoNotMoveTheInterval",
     250,
     {{0, false, true}, {100, false, false}, {200, false, false}, {250, false, true}}},
    {"ALongerIntervalHoldsLonger",
     1000,
     {{0, false, true}, {999, false, false}, {1000, false, true}}},
};

class ProgressThrottleCases : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ProgressThrottleCases, PassesTheFirstTheForcedAndOnePerInterval) {
  const ThrottleCase& c = GetParam();
  std::int64_t now = 0;
  ProgressThrottle throttle(c.IntervalMs, [&now] { return now; });
  for (const ThrottleStep& step : c.Steps) {
    now = step.Now;
    const bool due = throttle.Due();
    EXPECT_EQ(throttle.Pass(step.Force), step.Passes) << "at " << step.Now;
    if (!step.Force) {
      EXPECT_EQ(due, step.Passes) << "at " << step.Now;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressThrottleCases, ::testing::ValuesIn(kThrottleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ProgressThrottleTest, ForwardHandsOnlyPassingValuesToTheSink) {
  test::RecordingSink<DiffFileProgress> sink;
  std::int64_t now = 0;
  ProgressThrottle throttle(200, [&now] { return now; });
  throttle.Forward<DiffFileProgress>(&sink, {DiffFileProgressPhase::HashingLeft, 1, 9}, false);
  // Within 200 ms of the first: dropped unless forced.
  now = 199;
  throttle.Forward<DiffFileProgress>(&sink, {DiffFileProgressPhase::HashingLeft, 2, 9}, false);
  throttle.Forward<DiffFileProgress>(&sink, {DiffFileProgressPhase::HashingLeft, 3, 9}, true);
  throttle.Forward<DiffFileProgress>(&sink, {DiffFileProgressPhase::HashingLeft, 4, 9}, false);
  ASSERT_EQ(sink.values.size(), 2u);
  EXPECT_EQ(sink.values[0].CurrentBytes, 1);
  EXPECT_EQ(sink.values[1].CurrentBytes, 3);

  ProgressThrottle silent(200);
  silent.Forward<DiffFileProgress>(nullptr, {}, true);  // no sink: accepted and ignored
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
