#include "core/common/UtcTicks.h"

#include <gtest/gtest.h>

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(UtcTicksTest, RoundTripTextMatchesStoredForm) {
  const timespec unixEpoch{0, 0};
  EXPECT_EQ(UtcTicks::FromTimespec(unixEpoch), UtcTicks::kUnixEpochTicks);
  // 2025-03-01T14:25:01.007Z
  const std::int64_t ticks = UtcTicks::FromDateTime({2025, 3, 1, 14, 25, 1, 70'000});
  EXPECT_EQ(UtcTicks::FormatRoundTrip(ticks), "2025-03-01T14:25:01.0070000Z");
  EXPECT_EQ(UtcTicks::TryParseRoundTrip("2025-03-01T14:25:01.0070000Z"), ticks);
  EXPECT_EQ(UtcTicks::FormatRoundTrip(0), "0001-01-01T00:00:00.0000000Z");
  EXPECT_EQ(UtcTicks::FormatRoundTrip(UtcTicks::kMaxTicks), "9999-12-31T23:59:59.9999999Z");
}

TEST(UtcTicksTest, TimespecIsExactTo100NanosecondsAndTruncates) {
  const timespec t{1'700'000'000, 123'456'789};
  EXPECT_EQ(UtcTicks::FromTimespec(t),
            UtcTicks::kUnixEpochTicks + 1'700'000'000LL * 10'000'000 + 1'234'567);
  EXPECT_EQ(UtcTicks::ToUnixMilliseconds(UtcTicks::FromUnixMilliseconds(1'700'000'000'123)),
            1'700'000'000'123);
}

TEST(UtcTicksTest, RejectsMalformedTextAndImpossibleDates) {
  for (const char* text : {"", "2025-03-01T14:25:01Z", "2025-02-30T00:00:00.0000000Z",
                           "2025-13-01T00:00:00.0000000Z", "2025-03-01 14:25:01.0070000Z",
                           "2025-03-01T14:25:01.007000xZ"}) {
    EXPECT_FALSE(UtcTicks::TryParseRoundTrip(text).has_value()) << text;
  }
  EXPECT_TRUE(UtcTicks::TryParseRoundTrip("2024-02-29T23:59:59.9999999Z").has_value());
}

}  // namespace
}  // namespace kovra
