#include "gui/kit/text/ByteSizeText.h"

#include <QLocale>

#include "core/common/SizeFormatter.h"

namespace kovra::gui {

namespace {

constexpr const char* kByteSizeTextUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};

QLocale UngroupedLocale() {
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale;
}

}  // namespace

QString ByteSizeText::OneDecimal(std::int64_t bytes) {
  const QLocale locale;
  if (bytes < 0) return locale.toString(static_cast<qlonglong>(bytes));
  const ScaledBytes scaled = SizeFormatter::ScaleBytes(bytes, 5);
  if (scaled.Steps == 0) return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" B");
  return UngroupedLocale().toString(scaled.Value, 'f', 1) + u' ' + QLatin1String(kByteSizeTextUnits[scaled.Steps]);
}

QString ByteSizeText::UpToTwoDecimals(std::int64_t bytes) {
  if (bytes < 0) return QString::number(bytes);
  const ScaledBytes scaled = SizeFormatter::ScaleBytes(bytes, 4);
  if (scaled.Steps == 0) return QLocale().toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" B");
  QString number = UngroupedLocale().toString(scaled.Value, 'f', 2);
  const QString point = QLocale().decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(u'0')) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + u' ' + QLatin1String(kByteSizeTextUnits[scaled.Steps]);
}

}  // namespace kovra::gui
