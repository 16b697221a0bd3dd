#include "gui/kit/filestab/FileListEntryView.h"

#include "gui/kit/text/ByteSizeText.h"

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

QString FileListEntryView::FormatBytes(std::int64_t bytes) { return ByteSizeText::OneDecimal(bytes); }

}  // namespace kovra::gui
