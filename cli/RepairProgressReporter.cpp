/*
 * Turns repair progress values into text lines and draws them at a limited rate. Report stores the
 * value, asks the throttle, and then builds and draws the line; FinishLine catches up with a
 * stored value that was held back. The line text is made of prefix, label and optional units, and
 * the last drawn text is kept to avoid drawing it twice.
 */
#include "cli/RepairProgressReporter.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/SizeFormatter.h"

namespace kovra {
namespace {

constexpr std::int64_t kRepairThrottleMs = 250;

}  // namespace

// The blank test runs before the move, so the prefix is still intact when examined. The line
// writer gets no width probe, so lines are drawn uncut.
RepairProgressReporter::RepairProgressReporter(std::string prefix, std::ostream& out,
                                               bool redirected, Clock clock)
    : prefix_(AsciiText::IsBlank(prefix) ? std::string("repair") : std::move(prefix)),
      line_(out, redirected),
      throttle_(kRepairThrottleMs, std::move(clock)) {}

void RepairProgressReporter::Report(const RepairProgress& value) {
  try {
    std::lock_guard guard(lock_);
    // Stored before the throttle is asked, so a value dropped below can still be shown by
    // FinishLine.
    lastValue_ = value;
    if (!throttle_.Pass(value.BypassesThrottle())) return;
    WriteProgress(BuildLine(value));
  } catch (...) {
    // Progress is never worth failing the operation for.
  }
}

void RepairProgressReporter::FinishLine(bool redraw) {
  std::lock_guard guard(lock_);
  if (redraw && lastValue_) {
    const std::string line = BuildLine(*lastValue_);
    // Without this test a redirected reader could get the same closing line twice.
    if (line != lastDrawnLine_) WriteProgress(line);
  }
  line_.FinishLine();
  lastDrawnLine_.reset();
}

std::string RepairProgressReporter::BuildLine(const RepairProgress& value) const {
  const std::string units = BuildUnits(value);
  std::string line = prefix_ + ": " + value.DisplayLabel();
  if (!units.empty()) line += " " + units;
  return line;
}

std::string RepairProgressReporter::BuildUnits(const RepairProgress& value) {
  std::string items;
  // Current 3 with Total 10 gives "3/10"; with Total 0 it gives "3", and with both 0 nothing.
  if (value.Total > 0) {
    items = fmt::format("{}/{}", value.Current, value.Total);
  } else if (value.Current > 0) {
    items = fmt::format("{}", value.Current);
  }
  std::string bytes;
  if (value.TotalBytes > 0) {
    bytes = FormatBytesProgress(value.CurrentBytes, value.TotalBytes);
  } else if (value.CurrentBytes > 0) {
    bytes = SizeFormatter::FormatBytes(value.CurrentBytes);
  }
  if (items.empty() && bytes.empty()) return {};
  if (items.empty()) return "(" + bytes + ")";
  if (bytes.empty()) return "(" + items + ")";
  return "(" + items + ", " + bytes + ")";
}

std::string RepairProgressReporter::FormatBytesProgress(std::int64_t done, std::int64_t total) {
  // Negative sizes count as 0. A zero total skips the division and gives 0.0%, and 150 of 100 is
  // held at 100.0%.
  done = std::max<std::int64_t>(done, 0);
  total = std::max<std::int64_t>(total, 0);
  double percent = 0;
  if (total > 0) {
    percent = std::clamp(static_cast<double>(done) * 100.0 / static_cast<double>(total), 0.0,
                         100.0);
  }
  return fmt::format("{}/{} {:.1f}%", SizeFormatter::FormatBytes(done),
                     SizeFormatter::FormatBytes(total), percent);
}

// The caller must already hold lock_.
void RepairProgressReporter::WriteProgress(const std::string& line) {
  lastDrawnLine_ = line;
  line_.Overwrite(line);
}

}  // namespace kovra
