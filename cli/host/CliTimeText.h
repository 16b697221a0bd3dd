#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// Times (UTC ticks) as the commands print them. Pure; any thread.
class CliTimeText {
 public:
  // "2025-01-02 03:04:05 UTC" (whole seconds, fraction dropped).
  static std::string FormatUtcSeconds(std::int64_t ticks);
  // ISO 8601 with seven fraction digits and the offset: "2025-01-02T03:04:05.6780000+00:00".
  static std::string FormatIsoWithOffset(std::int64_t ticks);
};

}  // namespace kovra
