#pragma once

#include <QString>
#include <cstdint>

namespace kovra::gui {

// Byte counts as the windows show them, in steps of 1024 (core's SizeFormatter::ScaleBytes) with
// the unit names "B", "KB", "MB", ... and the current locale's digits. Pure text work; any thread.
class ByteSizeText {
 public:
  // Below 1024 the grouped count and " B" ("1,000 B"); else one decimal without grouping and
  // the unit, up to "PB" ("1.5 KB", "1024.0 KB"); a negative count as a grouped plain number.
  static QString OneDecimal(std::int64_t bytes);
  // Below 1024 the grouped count and " B" ("1,023 B"); else at most two decimals without
  // grouping, trailing zeros dropped, and the unit, up to "TB" ("1.5 KB", "2 MB"); a negative
  // count as a plain number.
  static QString UpToTwoDecimals(std::int64_t bytes);
};

}  // namespace kovra::gui
