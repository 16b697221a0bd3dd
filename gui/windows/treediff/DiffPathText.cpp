/*
 * Holds small, independent conversions of path and size text, leaving the last step of prefix
 * clean-up to SnapshotMaterializer and the size wording to ByteSizeText.
 */
#include "gui/windows/treediff/DiffPathText.h"

#include <QRegularExpression>

#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/kit/text/ByteSizeText.h"

namespace kovra::gui {

QString DiffPathText::NormalizePrefixForCli(const QString& prefix) {
  QString text = prefix.trimmed();
  if (text.isEmpty() || text == QStringLiteral(".") || text == QStringLiteral("./")) return QString();
  // Removes a single "./", so "./src/" goes on as "src/" and "././src" as "./src".
  if (text.size() > 1 && text.startsWith(QStringLiteral("./"))) text.remove(0, 2);
  return SnapshotMaterializer::NormalizeRelPathForCli(text);
}

QString DiffPathText::GetDisplayFileName(const QString& path) {
  if (path.trimmed().isEmpty()) return QString();
  // Without a "/" lastIndexOf gives -1, so mid starts at 0 and keeps everything; "a/b/" gives an
  // empty name.
  return path.mid(path.lastIndexOf(u'/') + 1);
}

bool DiffPathText::ContainsDotDotSegment(const QString& path) {
  if (path.trimmed().isEmpty()) return false;
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  // Compares whole segments: "a/../b" matches, "a..b" does not.
  return path.split(separators, Qt::SkipEmptyParts).contains(QStringLiteral(".."));
}

QString DiffPathText::FormatBytes(qint64 bytes) { return ByteSizeText::UpToTwoDecimals(bytes); }

}  // namespace kovra::gui
