#include "gui/windows/textdiff/TextDiffTexts.h"

#include <QLocale>
#include <array>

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

QString TextDiffTexts::FormatBytes(std::int64_t bytes) {
  const QLocale locale;
  if (bytes < 0) return QString::number(bytes);
  if (bytes < 1024) return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" B");
  static constexpr std::array<const char*, 4> kUnits = {" KB", " MB", " GB", " TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  // "0.##": at most two decimals, trailing zeros dropped, no grouping.
  QLocale ungrouped = locale;
  ungrouped.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  QString number = ungrouped.toString(value, 'f', 2);
  const QString point = locale.decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(u'0')) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QString::fromLatin1(kUnits[unit]);
}

}  // namespace kovra::gui
