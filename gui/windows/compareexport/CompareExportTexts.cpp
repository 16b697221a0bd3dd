#include "gui/windows/compareexport/CompareExportTexts.h"

#include <QLocale>
#include <array>

#include "gui/run/requests/CompareExportRequest.h"
#include "gui/run/compare/SnapshotMaterializer.h"

namespace kovra::gui {

QString CompareExportTexts::FormatRelativePathForDisplay(const QString& relativePath) {
  const QString display = SnapshotMaterializer::NormalizeRelPathForCli(relativePath);
  return display.trimmed().isEmpty() ? QString::fromLatin1(kRootDisplay) : display;
}

QString CompareExportTexts::GetDisplayFileName(const QString& path) {
  if (path.trimmed().isEmpty()) return {};
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CompareExportTexts::GetHeaderDisplayName(const QString& displayPath,
                                                 const QString& rightFilePath) {
  if (displayPath == QLatin1String(kRootDisplay)) return displayPath;
  const QString name = GetDisplayFileName(displayPath);
  if (!name.trimmed().isEmpty()) return name;
  return GetDisplayFileName(rightFilePath);
}

QString CompareExportTexts::GetPathToolTipText(const QString& displayPath, const QString& filePath) {
  if (filePath.trimmed().isEmpty() || filePath == CompareExportSide::kNotMaterialized) {
    return displayPath;
  }
  return filePath;
}

QString CompareExportTexts::FormatBytes(qint64 bytes) {
  const QLocale locale;
  if (bytes < 0) return QString::number(bytes);
  if (bytes < 1024) return locale.toString(bytes) + QStringLiteral(" B");
  static constexpr std::array<const char*, 4> kUnits = {" KB", " MB", " GB", " TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  // "0.##": no digit grouping in the scaled number.
  QLocale plain = locale;
  plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
  QString number = plain.toString(value, 'f', 2);
  const QString point = locale.decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QString::fromLatin1(kUnits[unit]);
}

QString CompareExportTexts::SizeText(std::optional<qint64> bytes) {
  return bytes ? QStringLiteral("Size: ") + FormatBytes(*bytes) : QString();
}

}  // namespace kovra::gui
