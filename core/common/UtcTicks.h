#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// A calendar instant in UTC, split into fields; `fractionTicks` is the part below one second in
// 100 ns units (0..9,999,999).
struct UtcDateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t fractionTicks = 0;
};

// Times as the repository's files store them: a signed 64-bit count of 100 ns intervals since
// 0001-01-01T00:00:00 UTC. All functions are pure and thread-safe.
class UtcTicks {
 public:
  static constexpr std::int64_t kTicksPerSecond = 10'000'000;
  static constexpr std::int64_t kTicksPerMillisecond = 10'000;
  static constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
  // 9999-12-31T23:59:59.9999999Z, the largest instant the round-trip text can show.
  static constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;

  static std::int64_t Now();
  // Exact to 100 ns: the nanoseconds below one tick are dropped, never rounded up.
  static std::int64_t FromTimespec(const timespec& time);
  static std::int64_t FromUnixMilliseconds(std::int64_t milliseconds);
  static std::int64_t ToUnixMilliseconds(std::int64_t ticks);

  static UtcDateTime ToDateTime(std::int64_t ticks);
  // Fails with ArgumentOutOfRangeError for fields outside the calendar.
  static std::int64_t FromDateTime(const UtcDateTime& time);

  // The round-trip text with seven fractional digits: "2025-03-01T14:25:01.0070000Z".
  static std::string FormatRoundTrip(std::int64_t ticks);
  // Accepts exactly the form FormatRoundTrip writes; anything else gives no result.
  static std::optional<std::int64_t> TryParseRoundTrip(std::string_view text);
};

}  // namespace kovra
