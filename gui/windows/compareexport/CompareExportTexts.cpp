#include "gui/windows/compareexport/CompareExportTexts.h"

#include <QLocale>
#include <array>
#include "gui/run/requests/CompareExportRequest.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/kit/text/ByteSizeText.h"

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

QString CompareExportTexts::FormatBytes(qint64 bytes) { return ByteSizeText::UpToTwoDecimals(bytes); }

QString CompareExportTexts::SizeText(std::optional<qint64> bytes) {
  return bytes ? QStringLiteral("Size: ") + FormatBytes(*bytes) : QString();
}

}  // namespace kovra::gui
