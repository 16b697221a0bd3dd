#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "cli/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"
#include "core/verify/ManifestDbVerifyProgress.h"

namespace kovra {

// Draws a verification's progress on standard error: "Verifying (verify:<stage>)... " lines, at
// most one per 200 ms on a terminal (1000 ms when redirected) for the same stage, values with a
// total of 16 or less and completed values always. The first completed value ends the line and
// the drawing: later values print nothing.
//
// Report is called from the service's thread and its chunk workers at once; the throttle
// bookkeeping and every write happen under one lock. Never throws.
class VerifyProgressReporter final : public IProgressSink<ManifestDbVerifyProgress> {
 public:
  // `out` must outlive the reporter.
  VerifyProgressReporter(std::string label, std::ostream& out, bool redirected);

  void Report(const ManifestDbVerifyProgress& value) override;
  // Writes the completed form of the last drawn value, when one was drawn and the drawing has
  // not ended yet.
  void FlushCompletedLine();

  static std::string FormatProgressLine(const std::string& label,
                                        const ManifestDbVerifyProgress& value);
  static std::string FormatCompletedLine(const std::string& label,
                                         const ManifestDbVerifyProgress& value);

 private:
  const std::string label_;
  std::mutex mutex_;  // guards everything below
  ProgressLineWriter line_;
  ProgressThrottle throttle_;
  bool finished_ = false;
  std::optional<ManifestDbVerifyProgress> lastPrinted_;
};

}  // namespace kovra
