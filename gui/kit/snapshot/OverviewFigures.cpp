#include "gui/kit/snapshot/OverviewFigures.h"

#include <QLocale>
#include <array>

namespace kovra::gui {

QString OverviewFigures::FormatCount(std::int64_t value) {
  return QLocale().toString(static_cast<qlonglong>(value));
}

QString OverviewFigures::FormatBytes(std::int64_t bytes) {
  if (bytes < 0) return FormatCount(bytes);
  static constexpr std::array<const char*, 6> kUnits = {"B", "KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit < kUnits.size() - 1) {
    value /= 1024.0;
    ++unit;
  }
  if (unit == 0) return FormatCount(bytes) + QStringLiteral(" B");
  // One decimal without grouping: 1048575 bytes read "1024.0 KB".
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 1) + u' ' + QString::fromLatin1(kUnits[unit]);
}

OverviewFigures::TotalSizeParts OverviewFigures::SplitTotalSize(const QString& text) {
  const qsizetype blank = text.lastIndexOf(u' ');
  if (blank > 0 && blank < text.size() - 1) {
    return {text.left(blank), QStringLiteral(" "), text.mid(blank + 1)};
  }
  return {text, QString(), QString()};
}

}  // namespace kovra::gui
