#include "gui/run/commands/CommandTail.h"

#include <algorithm>

namespace kovra::gui {

QString CommandTail::Format(const std::vector<CommandOutput>& tail, int maxLines, int maxChars) {
  if (tail.empty()) return QStringLiteral("(no output)");
  const std::size_t window = static_cast<std::size_t>(std::max(1, maxLines));
  const std::size_t start = tail.size() > window ? tail.size() - window : 0;
  QString text;
  for (std::size_t i = start; i < tail.size(); ++i) {
    if (text.size() + tail[i].Text.size() + 2 > maxChars) {
      text += QStringLiteral("...(truncated)\n");
      break;
    }
    text += tail[i].Text + QLatin1Char('\n');
  }
  return text;
}

}  // namespace kovra::gui
