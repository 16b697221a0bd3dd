#include "cli/VerifyProgressReporter.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"

namespace kovra {
namespace {

constexpr std::int64_t kVerifyTerminalIntervalMs = 200;
constexpr std::int64_t kVerifyRedirectedIntervalMs = 1000;
// Values with a total this small are few by nature and always drawn.
constexpr std::int64_t kSmallTotal = 16;

}  // namespace

VerifyProgressReporter::VerifyProgressReporter(std::string label, std::ostream& out,
                                               bool redirected)
    : label_(std::move(label)),
      line_(out, redirected),
      throttle_(redirected ? kVerifyRedirectedIntervalMs : kVerifyTerminalIntervalMs) {}

void VerifyProgressReporter::Report(const ManifestDbVerifyProgress& value) {
  try {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    const bool stageChanged =
        lastPrinted_ && !AsciiText::EqualsIgnoreCase(value.Stage, lastPrinted_->Stage);
    const bool force = value.Completed || stageChanged || value.Total <= kSmallTotal ||
                       value.Done == value.Total;
    if (!throttle_.Pass(force)) return;
    lastPrinted_ = value;
    if (value.Completed) {
      line_.WriteFinal(FormatCompletedLine(label_, value));
      finished_ = true;
    } else {
      line_.Overwrite(FormatProgressLine(label_, value));
    }
  } catch (...) {
    // Progress is best effort; a failed write to standard error must not stop the check.
  }
}

void VerifyProgressReporter::FlushCompletedLine() {
  try {
    std::lock_guard lock(mutex_);
    if (finished_ || !lastPrinted_) return;
    line_.WriteFinal(FormatCompletedLine(label_, *lastPrinted_));
    finished_ = true;
  } catch (...) {
    // As in Report.
  }
}

std::string VerifyProgressReporter::FormatProgressLine(const std::string& label,
                                                       const ManifestDbVerifyProgress& value) {
  if (value.Total > 0) {
    const double percent =
        static_cast<double>(value.Done) / static_cast<double>(value.Total) * 100.0;
    return fmt::format("Verifying ({}:{})... {:>6.2f}%  {}/{} items", label, value.Stage, percent,
                       value.Done, value.Total);
  }
  return fmt::format("Verifying ({}:{})... {} items", label, value.Stage, value.Done);
}

std::string VerifyProgressReporter::FormatCompletedLine(const std::string& label,
                                                        const ManifestDbVerifyProgress& value) {
  if (value.Total > 0) {
    return fmt::format("Verifying ({}:{})... completed  {}/{} items", label, value.Stage,
                       value.Done, value.Total);
  }
  return fmt::format("Verifying ({}:{})... completed  {} items", label, value.Stage, value.Done);
}

}  // namespace kovra
