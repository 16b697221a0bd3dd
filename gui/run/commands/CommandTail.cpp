/*
 * Turns the tail into text in two passes: LastStates folds redrawn progress lines, then Format
 * cuts the newest lines to both limits. The pointers passed between them refer to the caller's
 * tail, which must stay unchanged meanwhile.
 */
#include "gui/run/commands/CommandTail.h"

#include <algorithm>

#include "gui/kit/dialogs/ProgressLineLabel.h"

namespace kovra::gui {

namespace {

// The tail's lines with each redrawn progress line at its last state.
std::vector<const QString*> LastStates(const std::vector<CommandOutput>& tail) {
  std::vector<const QString*> lines;
  lines.reserve(tail.size());
  QStringView previousLabel;
  for (const CommandOutput& item : tail) {
    const QStringView label =
        item.Kind == CommandOutputKind::StdErr ? ProgressLineLabel::Of(item.Text) : QStringView();
    if (!label.isEmpty() && label == previousLabel) {
      lines.back() = &item.Text;
    } else {
      lines.push_back(&item.Text);
    }
    // An item without a label resets this, so equal labels on either side of it stay separate
    // lines.
    previousLabel = label;
  }
  return lines;
}

}  // namespace

QString CommandTail::Format(const std::vector<CommandOutput>& tail, int maxLines, int maxChars) {
  if (tail.empty()) return QStringLiteral("(no output)");
  const std::vector<const QString*> lines = LastStates(tail);
  const std::size_t window = static_cast<std::size_t>(std::max(1, maxLines));
  const std::size_t start = lines.size() > window ? lines.size() - window : 0;
  QString text;
  for (std::size_t i = start; i < lines.size(); ++i) {
    // With maxChars 10, "abcd" fits (0+4+2), but a second line of four gives 5+4+2 = 11 and is
    // cut.
    if (text.size() + lines[i]->size() + 2 > maxChars) {
      text += QStringLiteral("...(truncated)\n");
      break;
    }
    text += *lines[i] + QLatin1Char('\n');
  }
  return text;
}

}  // namespace kovra::gui
