#include "gui/run/compare/SnapshotSelectorText.h"

namespace kovra::gui {

QString SnapshotSelectorText::NormalizeForDisplay(const QString& selector) {
  if (selector.trimmed().isEmpty()) return {};
  return selector.startsWith(QLatin1Char('@')) ? selector.mid(1) : selector;
}

QString SnapshotSelectorText::NormalizeForCli(const QString& selector) {
  const QString trimmed = selector.trimmed();
  if (!trimmed.startsWith(QLatin1Char('@'))) return trimmed;
  bool isNumber = false;
  trimmed.mid(1).toInt(&isNumber);
  return isNumber ? trimmed : trimmed.mid(1);
}

}  // namespace kovra::gui
