/*
 * Collects output items and passes them to the sink in merged reports. Add fills pending_, which
 * the timer, a full batch or Dispose empties through Emit; with a zero interval the timer never
 * starts and Add reports directly.
 */
#include "gui/run/commands/CommandOutputBatcher.h"

#include <utility>

namespace kovra::gui {

namespace {

bool EndsWithNewline(const QString& text) {
  return !text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r'));
}

}  // namespace

CommandOutputBatcher::CommandOutputBatcher(CommandProgressSink sink,
                                           std::chrono::milliseconds interval, int threshold)
    : sink_(std::move(sink)),
      interval_(interval.count() < 0 ? std::chrono::milliseconds(0) : interval),
      threshold_(static_cast<std::size_t>(threshold)) {
  if (interval_.count() > 0) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { FlushOnce(); });
    timer_.start(interval_);
  }
}

CommandOutputBatcher::~CommandOutputBatcher() { Dispose(); }

void CommandOutputBatcher::Add(const CommandOutput& item) {
  if (disposed_) return;
  if (interval_.count() == 0) {
    Report(item);
    return;
  }
  pending_.push_back(item);
  if (pending_.size() >= threshold_) FlushOnce();
}

void CommandOutputBatcher::FlushOnce() {
  if (disposed_) return;
  // The list is swapped out before the sink runs, so an item added from inside the sink lands in a
  // fresh batch instead of changing the one being walked.
  Emit(std::exchange(pending_, {}));
}

void CommandOutputBatcher::Dispose() {
  if (disposed_) return;
  // Set before the last emission, so that a sink calling back into Add or Dispose changes nothing.
  disposed_ = true;
  timer_.stop();
  Emit(std::exchange(pending_, {}));
}

void CommandOutputBatcher::Emit(const std::vector<CommandOutput>& items) {
  if (items.empty()) return;
  CommandOutput merged = items.front();
  // Only neighbours merge, which keeps the order between streams: StdOut a, StdOut b, StdErr x,
  // StdOut c become three reports, the first holding a and b.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const CommandOutput& item = items[i];
    if (item.Kind != merged.Kind) {
      Report(merged);
      merged = item;
      continue;
    }
    if (!EndsWithNewline(merged.Text)) merged.Text += QLatin1Char('\n');
    merged.Text += item.Text;
  }
  Report(merged);
}

void CommandOutputBatcher::Report(const CommandOutput& report) {
  try {
    sink_(report);
  } catch (...) {
    // The sink belongs to a window; its failure must not end the run it only displays.
  }
}

}  // namespace kovra::gui
