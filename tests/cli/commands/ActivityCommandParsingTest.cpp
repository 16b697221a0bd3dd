/*
 * Calls the activity command's parsing and formatting helpers directly, without a process or a
 * log. Dates become UTC ticks, or no value if the text is malformed, and selectors are tested as
 * positions or as the start of an id.
 */
#include <gtest/gtest.h>

#include "cli/commands/ActivityCommand.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// The fraction is in units of 100 nanoseconds, so seven digits after the seconds, as in .1234567,
// fit exactly.
std::int64_t Utc(int y, int mo, int d, int h, int mi, int s, std::int64_t fraction = 0) {
  return UtcTicks::FromDateTime({y, mo, d, h, mi, s, fraction});
}

TEST(ActivityCommandParsingTest, DatesWithOffsetsBecomeUtcTicks) {
  // The offset is subtracted to reach UTC: 10:00+02:00 is 08:00, and 10:00-0130 is 11:30. An
  // eighth fraction digit, hour 24 and 30 February give no value instead of being rounded or
  // carried over.
  const struct {
    const char* text;
    std::optional<std::int64_t> ticks;
  } cases[] = {
      {"2026-06-29T10:00:00Z", Utc(2026, 6, 29, 10, 0, 0)},
      {" 2026-06-29T10:00:00.1234567Z ", Utc(2026, 6, 29, 10, 0, 0, 1234567)},
      {"2026-06-29 10:00+02:00", Utc(2026, 6, 29, 8, 0, 0)},
      {"2026-06-29T10:00:00-0130", Utc(2026, 6, 29, 11, 30, 0)},
      {"2026-06-29T10:00:00+05", Utc(2026, 6, 29, 5, 0, 0)},
      {"2026-06-29T24:00:00Z", std::nullopt},
      {"2026-02-30T10:00:00Z", std::nullopt},
      {"2026-06-29T10:00:00.12345678Z", std::nullopt},
      {"2026-06-29T10:00:00+2", std::nullopt},
      {"2026-06-29X10:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-13-01", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ActivityCommand::TryParseDate(c.text, false), c.ticks) << c.text;
  }
  const auto since = ActivityCommand::TryParseDate("2026-06-29", false);
  // The flag marks the end of a range, so that a plain date covers that whole day.
  const auto until = ActivityCommand::TryParseDate("2026-06-29", true);
  ASSERT_TRUE(since && until);
  EXPECT_GT(*until, *since) << "an until date means the start of the next day";
}

TEST(ActivityCommandParsingTest, SelectorsAndTimeForms) {
  EXPECT_EQ(ActivityCommand::TryParseAtIndex("@0"), 0);
  EXPECT_EQ(ActivityCommand::TryParseAtIndex("@12"), 12);
  // The last text has only digits but is too large for a 32-bit index, so overflow must count as a
  // failed parse.
  for (const char* bad : {"@", "@-1", "@+1", "@ 1", "0", "@99999999999"}) {
    EXPECT_FALSE(ActivityCommand::TryParseAtIndex(bad)) << bad;
  }
  EXPECT_TRUE(ActivityCommand::LooksLikeUuidSelector("0197"));
  EXPECT_TRUE(ActivityCommand::LooksLikeUuidSelector("0192A4F0-5C3E-7ABC-9DEF-0123456789AB"));
  // These are only hexadecimal digits, but too few of them; the four in 0197 are enough. At the
  // other end, 37 characters exceed the 36 of a full UUID.
  EXPECT_FALSE(ActivityCommand::LooksLikeUuidSelector("abc"));
  EXPECT_FALSE(ActivityCommand::LooksLikeUuidSelector("01g7"));
  EXPECT_FALSE(ActivityCommand::LooksLikeUuidSelector(std::string(37, 'a')));

  EXPECT_EQ(ActivityCommand::FormatUtcTicks(0), "-");
  // The fraction is cut to milliseconds, not rounded: .1239999 prints as .123.
  EXPECT_EQ(ActivityCommand::FormatUtcTicks(Utc(2026, 6, 29, 8, 15, 30, 1239999)),
            "2026-06-29T08:15:30.123Z");
}

}  // namespace
}  // namespace kovra
