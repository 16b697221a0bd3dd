#include "cli/host/CliTimeText.h"

#include <fmt/format.h>

#include "core/common/UtcTicks.h"

namespace kovra {

std::string CliTimeText::FormatUtcSeconds(std::int64_t ticks) {
  const UtcDateTime t = UtcTicks::ToDateTime(ticks);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

std::string CliTimeText::FormatIsoWithOffset(std::int64_t ticks) {
  std::string text = UtcTicks::FormatRoundTrip(ticks);
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  return text + "+00:00";
}

}  // namespace kovra
