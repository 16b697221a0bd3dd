/*
 * Routes one report by its stream, after ending a Line mode report that lacks a final line feed or
 * carriage return.
 */
#include "gui/run/commands/ProgressWindowFeed.h"

#include "gui/kit/dialogs/ProgressWindow.h"

namespace kovra::gui {

void ProgressWindowFeed::Append(ProgressWindow& window, const CommandOutput& output, CommandReadMode mode) {
  if (output.Text.isEmpty()) return;
  // Chunk text passes unchanged, since a piece may stop in mid-line.
  const bool whole = mode == CommandReadMode::Line && !output.Text.endsWith(QLatin1Char('\n')) &&
                     !output.Text.endsWith(QLatin1Char('\r'));
  const QString text = whole ? output.Text + QLatin1Char('\n') : output.Text;
  if (output.Kind == CommandOutputKind::StdErr) {
    window.AppendProgress(text);
  } else {
    window.AppendOutput(text);
  }
}

}  // namespace kovra::gui
