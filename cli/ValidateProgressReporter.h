#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"
#include "core/validate/ValidateProgress.h"

namespace kovra {

// Draws a validation's progress on standard error as "Validating (<label>)... " lines: at most one
// per 200 ms on a terminal (1000 ms when redirected); a final value (phase Done, or every file
// done) always, its completed line exactly once. Once a completed line is out, later progress
// that is not final is dropped, so the completed line stays the last one.
//
// Report is called from the validation's workers at once: the throttle decision, the state and
// every write happen under one lock. Never throws.
class ValidateProgressReporter final : public IProgressSink<ValidateProgress> {
 public:
  // `out` must outlive the reporter.
  ValidateProgressReporter(std::string label, std::ostream& out, bool redirected);

  void Report(const ValidateProgress& value) override;
  // Writes the completed line of the last value received unless that very line was written
  // (after a fatal result, for instance, no Done value came).
  void FlushCompletedLine();

  static std::string_view PhaseLabel(ValidatePhase phase);
  static std::string FormatProgressLine(const std::string& label, const ValidateProgress& value);
  static std::string FormatCompletedLine(const std::string& label, const ValidateProgress& value);

 private:
  void WriteCompleted(const std::string& line);

  const std::string label_;
  std::mutex mutex_;  // guards everything below
  ProgressLineWriter line_;
  ProgressThrottle throttle_;
  std::optional<ValidateProgress> last_;
  std::optional<std::string> lastCompletedLine_;
};

}  // namespace kovra
