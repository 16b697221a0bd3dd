#pragma once

#include <cstdint>

#include "gui/windows/textdiff/SideBySideDiff.h"

namespace kovra::gui {

// The two halves of a displayed row.
enum class DiffHalf : std::uint8_t { Left = 0, Right = 1 };

// Where one half's line lies in its side's text (UTF-16 units; the whole line, before any cut),
// its line number and its kind. A filler has number 0 and no text.
struct DiffRowHalf {
  std::uint32_t Start = 0;
  std::uint32_t Length = 0;
  std::int32_t Number = 0;
  LineChangeKind Kind = LineChangeKind::Filler;
};

// One displayed row of the text comparison: 32 bytes, however long its lines; the texts, line
// numbers and colours it shows come from TextDiffRows. A value; built on a worker thread, read on
// the UI thread.
struct DiffRow {
  DiffRowHalf Left;
  DiffRowHalf Right;

  const DiffRowHalf& Half(DiffHalf half) const { return half == DiffHalf::Left ? Left : Right; }
};

}  // namespace kovra::gui
