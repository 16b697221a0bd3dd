#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "cli/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"
#include "core/repair/RepairProgress.h"

namespace kovra {

// Draws the progress of one repair subcommand on standard error, each line starting with the
// subcommand's prefix ("repair estimate: ..."). On a terminal one line is rewritten in place; when
// the stream is redirected (the desktop program reads it through a pipe) every drawn value is one
// complete line. At most one value per 250 ms is drawn, except final values and values of stage
// Completed; the newest value is always kept so that FinishLine can show it.
//
// Report may be called from the clean check's worker threads at once: one lock serialises every
// call and every write, so lines never interleave. Never throws from Report.
class RepairProgressReporter final : public IProgressSink<RepairProgress> {
 public:
  // Whole milliseconds since the reporter was made; called under the reporter's lock.
  using Clock = ProgressThrottle::Clock;

  // `out` must outlive the reporter. A blank prefix becomes "repair". Without `clock` the
  // monotonic clock times the throttle.
  RepairProgressReporter(std::string prefix, std::ostream& out, bool redirected,
                         Clock clock = {});

  void Report(const RepairProgress& value) override;
  // Ends the progress output before other text is written. With `redraw`, first draws the newest
  // value when the line on screen is not its line. Ends an open terminal line and flushes.
  void FinishLine(bool redraw);

  // "<prefix>: <label>" and, when there are numbers, " (<units>)".
  std::string BuildLine(const RepairProgress& value) const;
  // "<current>/<total>" or "<current>", then the bytes; both joined by ", "; empty without either.
  static std::string BuildUnits(const RepairProgress& value);
  // "<done size>/<total size> <percent with one decimal>%", the percent held within 0 to 100.
  static std::string FormatBytesProgress(std::int64_t done, std::int64_t total);

 private:
  void WriteProgress(const std::string& line);

  const std::string prefix_;
  std::mutex lock_;  // guards everything below
  ProgressLineWriter line_;
  ProgressThrottle throttle_;
  std::optional<std::string> lastDrawnLine_;
  std::optional<RepairProgress> lastValue_;
};

}  // namespace kovra
