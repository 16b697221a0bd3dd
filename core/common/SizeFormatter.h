#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// Done and total of a progress line, both in the unit chosen for the total.
struct ScaledRange {
  std::string Unit;
  double Done = 0;
  double Total = 0;

  bool operator==(const ScaledRange&) const = default;
};

// Byte counts for people, in binary units. Pure; any thread.
class SizeFormatter {
 public:
  // "1023 B", "1.5 KiB", "-2.0 KiB", ... up to TiB; one decimal, rounded half away from zero,
  // with the decimal separator of the current C locale.
  static std::string FormatBytes(std::int64_t bytes);
  // The unit of `total` ("B", "KiB", "MiB", "GiB", "TiB") and both values divided by it.
  static ScaledRange ScaleBytesRange(std::int64_t done, std::int64_t total);
};

}  // namespace kovra
