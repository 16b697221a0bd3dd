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

// A byte count divided by 1024 `Steps` times (0 for bytes, 1 for kibibytes, ...).
struct ScaledBytes {
  double Value = 0;
  int Steps = 0;

  bool operator==(const ScaledBytes&) const = default;
};

// Byte counts for people, in binary units. Pure; any thread.
class SizeFormatter {
 public:
  // "1023 B", "1.5 KiB", "-2.0 KiB", ... up to TiB; one decimal, rounded half away from zero,
  // with the decimal separator of the current C locale.
  static std::string FormatBytes(std::int64_t bytes);
  // The unit of `total` ("B", "KiB", "MiB", "GiB", "TiB") and both values divided by it.
  static ScaledRange ScaleBytesRange(std::int64_t done, std::int64_t total);
  // `bytes` in the largest step of 1024, at most `largestStep`, that its magnitude reaches:
  // 1048575 is 1023.999... after one step, -2048 is -2 after one step. The desktop program's
  // size texts name and print the steps in their own forms.
  static ScaledBytes ScaleBytes(std::int64_t bytes, int largestStep);
};

}  // namespace kovra
