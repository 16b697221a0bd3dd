#include "gui/windows/treediff/DiffPathText.h"

#include <QLocale>
#include <QRegularExpression>

#include "gui/run/compare/SnapshotMaterializer.h"

namespace kovra::gui {

QString DiffPathText::NormalizePrefixForCli(const QString& prefix) {
  QString text = prefix.trimmed();
  if (text.isEmpty() || text == QStringLiteral(".") || text == QStringLiteral("./")) return QString();
  if (text.size() > 1 && text.startsWith(QStringLiteral("./"))) text.remove(0, 2);
  return SnapshotMaterializer::NormalizeRelPathForCli(text);
}

QString DiffPathText::GetDisplayFileName(const QString& path) {
  if (path.trimmed().isEmpty()) return QString();
  return path.mid(path.lastIndexOf(u'/') + 1);
}

bool DiffPathText::ContainsDotDotSegment(const QString& path) {
  if (path.trimmed().isEmpty()) return false;
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  return path.split(separators, Qt::SkipEmptyParts).contains(QStringLiteral(".."));
}

QString DiffPathText::FormatBytes(qint64 bytes) {
  const QLocale locale;
  if (bytes < 0) return QString::number(bytes);
  if (bytes < 1024) return locale.toString(bytes) + QStringLiteral(" B");
  static constexpr const char* kUnits[] = {" KB", " MB", " GB", " TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (unit < 3 && bytes >= (qint64{1} << (10 * (unit + 2)))) {
    value /= 1024.0;
    ++unit;
  }
  // "0.##": at most two decimals, trailing zeros dropped, no group separators.
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  QString number = plain.toString(value, 'f', 2);
  const QString point = locale.decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(u'0')) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QString::fromLatin1(kUnits[unit]);
}

}  // namespace kovra::gui
