#include "gui/run/actions/WorkspaceRelativePath.h"

#include <QStringList>

#include "core/common/KovraErrors.h"

namespace kovra::gui {

namespace {

[[noreturn]] void Refuse(const char* what, const QString& original) {
  throw ArgumentError(std::string(what) + original.toStdString(), "path");
}

}  // namespace

QString WorkspaceRelativePath::Clean(const QString& path) {
  QString text = path.trimmed();
  while (text.size() >= 2 && text.startsWith(QLatin1String("./"))) text.remove(0, 2);
  if (text.startsWith(QLatin1Char('/'))) Refuse("Absolute path is not allowed: ", path);
  const QStringList segments = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.isEmpty()) Refuse("Invalid path is not allowed: ", path);
  for (const QString& segment : segments) {
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
      Refuse("Path traversal is not allowed: ", path);
    }
  }
  return text;
}

QString WorkspaceRelativePath::Key(const QString& path, bool isDirectory) {
  return (isDirectory ? QStringLiteral("D:") : QStringLiteral("F:")) + path;
}

}  // namespace kovra::gui
