#pragma once

#include <array>

namespace kovra::gui {

// The widths of the activity list's seven columns (Index, Time, Result, Exit, Duration, Command,
// Short id), shared by the column header and every row so that each caption stands over its
// values. With room enough each column has its own width and the command takes the rest. When
// the list is narrower, the command keeps a least width first: the other columns give up what
// their texts do not need, each in proportion to its spare width. Only when that is not enough
// does the command get less, and only when even their texts do not fit do all columns narrow
// alike, the command gone; a cut text ends in "…". Pure arithmetic.
class ActivityColumnWidths {
 public:
  static constexpr int kCount = 7;
  static constexpr int kCommand = 5;
  // Every column but the command; the command's entry is unused.
  static constexpr std::array<int, kCount> kWidths = {70, 150, 82, 64, 88, 0, 116};
  static constexpr int kCommandLeast = 160;

  // `available` is the width for the seven columns, the gaps between them already taken off;
  // `needed` is what each column's texts (caption and values) need, the command's unused. The
  // result sums to `available` (to 0 when that is below 0); no width is below 0.
  static std::array<int, kCount> Fit(int available, const std::array<int, kCount>& needed);
};

}  // namespace kovra::gui
