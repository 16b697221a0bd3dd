#include "core/common/SizeFormatter.h"

#include <clocale>
#include <cmath>

#include <fmt/format.h>

namespace kovra {
namespace {

struct Unit {
  double divisor;
  const char* name;
};

constexpr Unit kUnits[] = {
    {1099511627776.0, "TiB"},
    {1073741824.0, "GiB"},
    {1048576.0, "MiB"},
    {1024.0, "KiB"},
};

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
  const double value = static_cast<double>(bytes);
  const double magnitude = std::fabs(value);
  for (const auto& unit : kUnits) {
    if (magnitude >= unit.divisor) return OneDecimal(value / unit.divisor) + " " + unit.name;
  }
  return fmt::format("{} B", bytes);
}

ScaledRange SizeFormatter::ScaleBytesRange(std::int64_t done, std::int64_t total) {
  const double magnitude = std::fabs(static_cast<double>(total));
  for (const auto& unit : kUnits) {
    if (magnitude >= unit.divisor) {
      return {unit.name, static_cast<double>(done) / unit.divisor,
              static_cast<double>(total) / unit.divisor};
    }
  }
  return {"B", static_cast<double>(done), static_cast<double>(total)};
}

}  // namespace kovra
