#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/run/commands/CommandOutput.h"
#include "gui/run/actions/RepairPreviews.h"

namespace kovra::gui {

// Reads the text blocks that `kovra repair estimate`, `repair run --dry-run` and `repair run`
// print on standard output into previews. Callers pass every standard-output report of the run
// (collected from the progress sink), not the runner's bounded tail, so a long chunk list can
// never push the counts out of what is parsed. Output it does not understand leaves defaults; no
// parse fails. Stateless; any thread.
class RepairCliOutputParser {
 public:
  static RepairEstimatePreview ParseEstimate(const std::vector<CommandOutput>& output);
  static RepairDryRunPreview ParseDryRun(const std::vector<CommandOutput>& output);
  static RepairRunPreview ParseRun(const std::vector<CommandOutput>& output);

  // The newest max(1, maxLines) items of `tail` (every kind), oldest first, one per line, until
  // the next would pass maxChars (counting one per line break): then "...(truncated)".
  // "(no output)" for an empty tail.
  static QString FormatTail(const std::vector<CommandOutput>& tail, int maxLines, int maxChars);

  // The standard-output lines of `output`: CR LF and lone CR become LF, empty lines kept.
  static QStringList StdOutLines(const std::vector<CommandOutput>& output);
  // The value after `label` and a colon (blanks allowed before it), trimmed; none when the line
  // does not start with the label (ignoring case) or nothing follows the colon.
  static bool TryReadPlainValue(const QString& line, const QString& label, QString& value);
  // The leading run of digits, ',', '_' and '-' without its ',' and '_', as a signed number;
  // 0 when that is no number.
  static std::int64_t ParseLongLoose(const QString& text);
};

}  // namespace kovra::gui
