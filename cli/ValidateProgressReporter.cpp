#include "cli/ValidateProgressReporter.h"

#include <fmt/format.h>

#include "core/common/SizeFormatter.h"

namespace kovra {
namespace {

constexpr std::int64_t kTerminalIntervalMs = 200;
constexpr std::int64_t kRedirectedIntervalMs = 1000;

bool IsFinal(const ValidateProgress& value) {
  return value.Phase == ValidatePhase::Done ||
         (value.FilesTotal > 0 && value.FilesDone >= value.FilesTotal);
}

}  // namespace

ValidateProgressReporter::ValidateProgressReporter(std::string label, std::ostream& out,
                                                   bool redirected)
    : label_(std::move(label)),
      line_(out, redirected),
      throttle_(redirected ? kRedirectedIntervalMs : kTerminalIntervalMs) {}

void ValidateProgressReporter::Report(const ValidateProgress& value) {
  try {
    std::lock_guard lock(mutex_);
    const bool final = IsFinal(value);
    if (!final && lastCompletedLine_) return;
    if (!throttle_.Pass(final)) return;
    last_ = value;
    if (final) {
      WriteCompleted(FormatCompletedLine(label_, value));
    } else {
      line_.Overwrite(FormatProgressLine(label_, value));
    }
  } catch (...) {
    // Progress is best effort; a failed write to standard error must not stop the validation.
  }
}

void ValidateProgressReporter::FlushCompletedLine() {
  try {
    std::lock_guard lock(mutex_);
    if (last_) WriteCompleted(FormatCompletedLine(label_, *last_));
  } catch (...) {
    // As in Report.
  }
}

void ValidateProgressReporter::WriteCompleted(const std::string& line) {
  if (lastCompletedLine_ == line) return;
  lastCompletedLine_ = line;
  line_.WriteFinal(line);
}

std::string_view ValidateProgressReporter::PhaseLabel(ValidatePhase phase) {
  switch (phase) {
    case ValidatePhase::Hashing:
      return "hashing";
    case ValidatePhase::Symlinks:
      return "symlinks";
    case ValidatePhase::Done:
      return "done";
  }
  return "working";
}

std::string ValidateProgressReporter::FormatProgressLine(const std::string& label,
                                                         const ValidateProgress& value) {
  const ScaledRange bytes = SizeFormatter::ScaleBytesRange(value.BytesProcessed, value.BytesTotal);
  if (value.FilesTotal > 0) {
    const double percent =
        static_cast<double>(value.FilesDone) / static_cast<double>(value.FilesTotal) * 100.0;
    return fmt::format("Validating ({})... {:>8}  {:>6.2f}%  {}/{} items  {:.1f}/{:.1f} {}", label,
                       PhaseLabel(value.Phase), percent, value.FilesDone, value.FilesTotal,
                       bytes.Done, bytes.Total, bytes.Unit);
  }
  return fmt::format("Validating ({})... {:>8}  {} items, {:.1f} {} processed", label,
                     PhaseLabel(value.Phase), value.FilesDone, bytes.Done, bytes.Unit);
}

std::string ValidateProgressReporter::FormatCompletedLine(const std::string& label,
                                                          const ValidateProgress& value) {
  const ScaledRange bytes = SizeFormatter::ScaleBytesRange(value.BytesProcessed, value.BytesTotal);
  if (value.FilesTotal > 0) {
    return fmt::format("Validating ({})... completed  {}/{} items  {:.1f}/{:.1f} {}", label,
                       value.FilesDone, value.FilesTotal, bytes.Done, bytes.Total, bytes.Unit);
  }
  return fmt::format("Validating ({})... completed  {} items, {:.1f} {} processed", label,
                     value.FilesDone, bytes.Done, bytes.Unit);
}

}  // namespace kovra
