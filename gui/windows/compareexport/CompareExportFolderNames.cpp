#include "gui/windows/compareexport/CompareExportFolderNames.h"

namespace kovra::gui {

QString CompareExportFolderNames::BuildCompareFolderName(const QString& prefix,
                                                         const QString& fallback,
                                                         const QString& space,
                                                         const QString& selector) {
  QString name = prefix + QLatin1Char('_');
  const QString trimmedSelector = selector.trimmed();
  if (space.trimmed().isEmpty()) {
    name += fallback;
    if (!trimmedSelector.isEmpty()) name += QLatin1Char('_') + trimmedSelector;
  } else {
    name += space.trimmed() + QLatin1Char('_') +
            (trimmedSelector.isEmpty() ? fallback : trimmedSelector);
  }
  return MakeSafeFolderName(name, kMaxLength);
}

QString CompareExportFolderNames::MakeSafeFolderName(const QString& text, int maxLength) {
  const QString compare = QStringLiteral("compare");
  if (text.trimmed().isEmpty()) return compare;
  QString name = text.trimmed();
  for (QChar& c : name) {
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0) || c == QLatin1Char('/') ||
        c == QLatin1Char(':') || c == QLatin1Char('\\')) {
      c = QLatin1Char('_');
    }
  }
  while (name.contains(QLatin1String("__"))) name.replace(QLatin1String("__"), QLatin1String("_"));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return compare;
  if (maxLength > 0 && name.size() > maxLength) name.truncate(maxLength);
  return name;
}

}  // namespace kovra::gui
