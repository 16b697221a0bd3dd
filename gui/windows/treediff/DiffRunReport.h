#pragma once

#include <QString>
#include <optional>

namespace kovra::gui {

// The four counts a diff prints on its summary lines.
struct DiffSummaryCounts {
  qint64 LeftOnly = 0;
  qint64 RightOnly = 0;
  qint64 Changed = 0;
  qint64 Unchanged = 0;

  bool operator==(const DiffSummaryCounts&) const = default;
};

// The texts the diff set-up window reports a finished `kovra diff` run with: a one-line summary
// and the details (command, exit code, the output of both streams). Progress lines on standard
// error ("Snapshots: ... | Diff: ...", "Working: ... | Diff: ...", "progress: ...") never stand
// for an error and stay out of a successful run's details. Stateless; any thread.
class DiffRunReport {
 public:
  // The one-line summary. A failure (exit code not 0): the first error line of standard error,
  // else of standard output, cut to 220 characters, else "Diff failed. (ExitCode=N)". A success:
  // "No changes." or "LeftOnly a, RightOnly b, Changed c." when standard output holds all four
  // count lines, else its first meaningful line cut to 220, else "Diff completed.".
  static QString BuildShortMessage(const QString& standardOutput, const QString& standardError,
                                   int exitCode);
  // "Command:", "ExitCode:", "stdout:" when there is any, then for a success "stderr
  // (non-progress):" with the lines that are not progress, for a failure "stderr:" with all of it.
  static QString BuildDetails(const QString& commandDisplay, int exitCode,
                              const QString& standardOutput, const QString& standardError);

  // "" for a blank text; otherwise its first line, trimmed, cut to `max` characters followed by
  // "…" when longer.
  static QString TruncateOneLine(const QString& text, int max);
  // The first line, trimmed, that is not blank and not a progress line; "" when none.
  static QString FirstMeaningfulErrorLine(const QString& text);
  // The first line, trimmed, that is not blank, not "diff" and does not start with "space",
  // "left", "right", "prefix" or "summary" (case ignored); "" when none.
  static QString FirstMeaningfulLine(const QString& text);
  // Every line that is not blank and not a progress line, as received, each ended by a LF.
  static QString ExtractNonProgressStderr(const QString& text);
  // Reads "LeftOnly"/"Removed", "RightOnly"/"Added", "Changed"/"Modified" and "Unchanged" lines
  // ("Label: 1,234", case ignored, a later line of a kind wins); none unless all four are there.
  static std::optional<DiffSummaryCounts> TryExtractSummaryCounts(const QString& text);
  // A line the diff writes to show how far it got (case ignored): "Working:", "progress:",
  // "Snapshots:" or "Diff:" at its start.
  static bool IsProgressLine(const QString& trimmedLine);
};

}  // namespace kovra::gui
