/*
 * Shares a given width among fixed columns and one flexible column. Fit first works out how much
 * each fixed column could give up, then picks one of three stages by the room there is, and lets
 * TakeOff do the shrinking. What remains at the end goes to the command.
 */
#include "gui/windows/activity/ActivityColumnWidths.h"

#include <algorithm>
#include <cstdint>

namespace kovra::gui {

namespace {

using Widths = std::array<int, ActivityColumnWidths::kCount>;

// Takes `total` off the fixed columns in proportion to `share`, so that exactly `total` goes
// (the rounding remainder from the first columns that still have some to give).
void TakeOff(Widths& widths, const Widths& share, int total) {
  std::int64_t shares = 0;
  for (int i = 0; i < ActivityColumnWidths::kCount; ++i) {
    if (i != ActivityColumnWidths::kCommand) shares += share[i];
  }
  if (shares <= 0 || total <= 0) return;
  int taken = 0;
  for (int i = 0; i < ActivityColumnWidths::kCount; ++i) {
    if (i == ActivityColumnWidths::kCommand) continue;
    // Rounded down, so a few pixels may be left: 10 off three equal shares takes 3 each, and the
    // loop below takes the last one from the first column.
    const int part = static_cast<int>(static_cast<std::int64_t>(total) * share[i] / shares);
    widths[i] -= part;
    taken += part;
  }
  for (int i = 0; taken < total && i < ActivityColumnWidths::kCount; ++i) {
    if (i == ActivityColumnWidths::kCommand || share[i] <= 0 || widths[i] <= 0) continue;
    --widths[i];
    ++taken;
  }
}

}  // namespace

std::array<int, ActivityColumnWidths::kCount> ActivityColumnWidths::Fit(int available, const Widths& needed) {
  available = std::max(0, available);
  Widths widths = kWidths;
  Widths spare{};
  int fixed = 0;
  int least = 0;
  for (int i = 0; i < kCount; ++i) {
    if (i == kCommand) continue;
    fixed += kWidths[i];
    // A text wider than its column asks for no more than the column's own width.
    const int need = std::clamp(needed[i], 0, kWidths[i]);
    spare[i] = kWidths[i] - need;
    least += need;
  }
  if (available - fixed < kCommandLeast) {
    if (available - least >= kCommandLeast) {
      // The fixed columns add up to 570, so this starts below 730: at 700 the command would get
      // 130, and the others give up 30.
      TakeOff(widths, spare, kCommandLeast - (available - fixed));
    } else if (available >= least) {
      TakeOff(widths, spare, fixed - least);
    } else {
      TakeOff(widths, spare, fixed - least);
      // A copy, because TakeOff changes the widths while it still reads the shares.
      const Widths fitted = widths;
      TakeOff(widths, fitted, least - available);
    }
  }
  widths[kCommand] = 0;
  int used = 0;
  for (int i = 0; i < kCount; ++i) used += widths[i];
  widths[kCommand] = std::max(0, available - used);
  return widths;
}

}  // namespace kovra::gui
