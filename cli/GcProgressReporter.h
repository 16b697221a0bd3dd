#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/ProgressLineWriter.h"
#include "core/common/ProgressThrottle.h"
#include "core/gc/GcOptions.h"
#include "core/gc/GcProgress.h"

namespace kovra {

// Draws a garbage collection's progress on standard error, one line per phase: on a terminal
// the line is rewritten in place (at most every 200 ms, always on a phase change) and ended when
// the next phase begins; when standard error is redirected every render is a line of its own.
// Report is called from the progress hub's thread, FinishLine by the command after the run has
// ended, never at the same time; no lock.
class GcProgressReporter final : public IProgressSink<GcProgress> {
 public:
  // `out` is the stream drawn on (standard error); `isTerminal` says whether it is a terminal.
  GcProgressReporter(const GcOptions& options, std::FILE* out, bool isTerminal);

  void Report(const GcProgress& progress) override;
  // Draws the current phase once more when `render`, then ends an open line.
  void FinishLine(bool render);

  // "<done>/<total> <unit> (<percent>%)", or "<done> <unit>" for a total of 0 or less.
  static std::string FormatBytesProgress(std::int64_t done, std::int64_t total);
  // "<value> <unit>" with one decimal, the unit chosen from |bytes|.
  static std::string FormatSize(std::int64_t bytes);
  // The line drawn for the counters' phase.
  static std::string FormatLine(const GcProgress& progress, bool dryRun);

 private:
  void MaybeRender(bool force);

  GcOptions options_;
  ProgressLineWriter line_;
  ProgressThrottle throttle_{200};
  GcProgress last_;
  std::int32_t phase_ = 0;
  bool lineOpen_ = false;  // a line of the current phase was drawn
};

}  // namespace kovra
