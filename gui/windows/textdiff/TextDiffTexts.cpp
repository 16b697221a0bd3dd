#include "gui/windows/textdiff/TextDiffTexts.h"

#include "gui/kit/text/ByteSizeText.h"

namespace kovra::gui {

QString TextDiffTexts::GetDisplayFileName(const QString& path) {
  if (path.trimmed().isEmpty()) return {};
  return path.mid(path.lastIndexOf(u'/') + 1);
}

QString TextDiffTexts::TruncateMiddle(const QString& text, int limit) {
  if (text.isEmpty() || limit <= 0) return {};
  if (text.size() <= limit) return text;
  const int head = limit / 2;
  return text.left(head) + QStringLiteral("\n...\n") + text.right(limit - head);
}

QString TextDiffTexts::FormatBytes(std::int64_t bytes) { return ByteSizeText::UpToTwoDecimals(bytes); }

}  // namespace kovra::gui
