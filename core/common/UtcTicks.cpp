#include "core/common/UtcTicks.h"

#include <fmt/format.h>

#include <cctype>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

constexpr std::int64_t kTicksPerDay = 86'400 * UtcTicks::kTicksPerSecond;
// Days from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochDays = UtcTicks::kUnixEpochTicks / kTicksPerDay;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-date algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<int> ParseDigits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::int64_t UtcTicks::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FromTimespec(now);
}

std::int64_t UtcTicks::FromTimespec(const timespec& time) {
  return kUnixEpochTicks + static_cast<std::int64_t>(time.tv_sec) * kTicksPerSecond +
         time.tv_nsec / 100;
}

std::int64_t UtcTicks::FromUnixMilliseconds(std::int64_t milliseconds) {
  return kUnixEpochTicks + milliseconds * kTicksPerMillisecond;
}

std::int64_t UtcTicks::ToUnixMilliseconds(std::int64_t ticks) {
  const std::int64_t since = ticks - kUnixEpochTicks;
  return since >= 0 ? since / kTicksPerMillisecond
                    : -((-since + kTicksPerMillisecond - 1) / kTicksPerMillisecond);
}

UtcDateTime UtcTicks::ToDateTime(std::int64_t ticks) {
  std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  if (rest < 0) {
    rest += kTicksPerDay;
    --days;
  }
  UtcDateTime result;
  CivilFromDays(days - kUnixEpochDays, result.year, result.month, result.day);
  const std::int64_t seconds = rest / kTicksPerSecond;
  result.hour = static_cast<int>(seconds / 3600);
  result.minute = static_cast<int>(seconds / 60 % 60);
  result.second = static_cast<int>(seconds % 60);
  result.fractionTicks = rest % kTicksPerSecond;
  return result;
}

std::int64_t UtcTicks::FromDateTime(const UtcDateTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.fractionTicks < 0 ||
      t.fractionTicks >= kTicksPerSecond) {
    throw ArgumentOutOfRangeError("The date and time fields are outside the calendar.", "time");
  }
  const std::int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month),
                                          static_cast<unsigned>(t.day)) + kUnixEpochDays;
  return days * kTicksPerDay + (t.hour * 3600LL + t.minute * 60LL + t.second) * kTicksPerSecond +
         t.fractionTicks;
}

std::string UtcTicks::FormatRoundTrip(std::int64_t ticks) {
  const UtcDateTime t = ToDateTime(ticks);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}Z", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, t.fractionTicks);
}

std::optional<std::int64_t> UtcTicks::TryParseRoundTrip(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss.fffffffZ
  if (text.size() != 28 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != '.' || text[27] != 'Z') {
    return std::nullopt;
  }
  const auto year = ParseDigits(text, 0, 4), month = ParseDigits(text, 5, 2),
             day = ParseDigits(text, 8, 2), hour = ParseDigits(text, 11, 2),
             minute = ParseDigits(text, 14, 2), second = ParseDigits(text, 17, 2),
             fraction = ParseDigits(text, 20, 7);
  if (!year || !month || !day || !hour || !minute || !second || !fraction) return std::nullopt;
  try {
    return FromDateTime({*year, *month, *day, *hour, *minute, *second, *fraction});
  } catch (const ArgumentOutOfRangeError&) {
    return std::nullopt;
  }
}

}  // namespace kovra
