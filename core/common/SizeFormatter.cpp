#include "core/common/SizeFormatter.h"

#include <clocale>
#include <cmath>

#include <fmt/format.h>

namespace kovra {
namespace {

constexpr const char* kSizeFormatterUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
constexpr int kSizeFormatterLargestStep = 4;

std::string OneDecimal(double value) {
  std::string text = fmt::format("{:.1f}", std::round(value * 10.0) / 10.0);
  const lconv* locale = std::localeconv();
  if (locale != nullptr && locale->decimal_point != nullptr &&
      std::string_view(locale->decimal_point) != ".") {
    const auto point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, locale->decimal_point);
  }
  return text;
}

}  // namespace

std::string SizeFormatter::FormatBytes(std::int64_t bytes) {
  const ScaledBytes scaled = ScaleBytes(bytes, kSizeFormatterLargestStep);
  if (scaled.Steps == 0) return fmt::format("{} B", bytes);
  return OneDecimal(scaled.Value) + " " + kSizeFormatterUnits[scaled.Steps];
}

ScaledRange SizeFormatter::ScaleBytesRange(std::int64_t done, std::int64_t total) {
  const int steps = ScaleBytes(total, kSizeFormatterLargestStep).Steps;
  const double divisor = std::ldexp(1.0, 10 * steps);
  return {kSizeFormatterUnits[steps], static_cast<double>(done) / divisor, static_cast<double>(total) / divisor};
}

ScaledBytes SizeFormatter::ScaleBytes(std::int64_t bytes, int largestStep) {
  // Powers of two divide exactly, so each comparison and the result are exact below 2^53.
  const double magnitude = std::fabs(static_cast<double>(bytes));
  int steps = 0;
  while (steps < largestStep && magnitude >= std::ldexp(1.0, 10 * (steps + 1))) ++steps;
  return {static_cast<double>(bytes) / std::ldexp(1.0, 10 * steps), steps};
}

}  // namespace kovra
