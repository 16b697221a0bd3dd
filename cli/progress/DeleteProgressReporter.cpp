/*
 * Maps the current delete phase to one of three fixed texts and draws it through a throttled line
 * writer. Report stores the phase even when the throttle drops the drawing, so the next drawing
 * that passes shows the latest state.
 */
#include "cli/progress/DeleteProgressReporter.h"

#include <unistd.h>

#include <string>
#include <utility>

namespace kovra {

// A failing isatty returns 0, so a stream that cannot be examined counts as redirected.
DeleteProgressReporter::DeleteProgressReporter(std::FILE* stream, ProgressThrottle::Clock clock)
    : line_(stream, ::isatty(::fileno(stream)) != 1), throttle_(200, std::move(clock)) {}

void DeleteProgressReporter::Report(const DeleteProgress& progress) {
  // Leaves phase_ untouched, so a forced last drawing still names a working phase.
  if (progress.Phase == 3) return;
  phase_ = progress.Phase;
  if (phase_ == 2) stagingSeen_ = true;
  MaybeRender(false);
}

void DeleteProgressReporter::MaybeRender(bool force) {
  if (!throttle_.Pass(force)) return;
  const int shown = stagingSeen_ ? 2 : phase_;
  const std::string text = shown == 2   ? "Deleting (stage)... staging snapshot to trash"
                           : shown == 1 ? "Deleting (manifestdb)..."
                                        : "Deleting (start)...";
  // The labelled lines on standard output come first where both streams share a terminal.
  std::fflush(stdout);
  line_.Overwrite(text);
}

void DeleteProgressReporter::FinishLine(bool render) {
  if (render) MaybeRender(true);
  line_.FinishLine();
}

}  // namespace kovra
