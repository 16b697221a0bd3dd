#include "gui/kit/snapshot/OverviewFigures.h"

#include <QLocale>

#include "gui/kit/text/ByteSizeText.h"

namespace kovra::gui {

QString OverviewFigures::FormatCount(std::int64_t value) {
  return QLocale().toString(static_cast<qlonglong>(value));
}

QString OverviewFigures::FormatBytes(std::int64_t bytes) { return ByteSizeText::OneDecimal(bytes); }

OverviewFigures::TotalSizeParts OverviewFigures::SplitTotalSize(const QString& text) {
  const qsizetype blank = text.lastIndexOf(u' ');
  if (blank > 0 && blank < text.size() - 1) {
    return {text.left(blank), QStringLiteral(" "), text.mid(blank + 1)};
  }
  return {text, QString(), QString()};
}

}  // namespace kovra::gui
