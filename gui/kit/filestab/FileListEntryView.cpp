#include "gui/kit/filestab/FileListEntryView.h"

#include <QLocale>
#include <array>

namespace kovra::gui {

FileListEntryView::FileListEntryView(QString relativePath, QString glyph, QString sizeText)
    : relativePath_(std::move(relativePath)),
      glyph_(std::move(glyph)),
      name_(GetNameFromRelPath(relativePath_)),
      sizeText_(std::move(sizeText)) {}

FileListEntryView FileListEntryView::FromFile(const QString& relativePath, std::int64_t sizeBytes) {
  return FileListEntryView(relativePath, QStringLiteral("IconFile"), FormatBytes(sizeBytes));
}

FileListEntryView FileListEntryView::FromSymlink(const QString& relativePath) {
  return FileListEntryView(relativePath, QStringLiteral("IconLink"), QString());
}

QString FileListEntryView::GetNameFromRelPath(const QString& path) {
  if (path.isEmpty()) return path;
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileListEntryView::FormatBytes(std::int64_t bytes) {
  const QLocale locale;
  if (bytes < 0) return locale.toString(static_cast<qlonglong>(bytes));
  if (bytes < 1024) return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" B");
  static constexpr std::array<const char*, 5> kUnits{"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  value /= 1024.0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  // "0.0": one decimal and no group separator, so 1,048,575 bytes read 1024.0 KB.
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  return plain.toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

}  // namespace kovra::gui
