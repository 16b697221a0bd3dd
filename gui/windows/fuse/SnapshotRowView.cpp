/*
 * Reduces a listed snapshot to the short date on its card, falling back towards the id.
 */
#include "gui/windows/fuse/SnapshotRowView.h"

namespace kovra::gui {

QString SnapshotRowView::CardDateText() const {
  const QString date = DateText().trimmed();
  if (!date.isEmpty()) {
    const qsizetype open = date.lastIndexOf(QStringLiteral(" ("));
    // A text that is only a bracket stays whole.
    if (open > 0 && date.endsWith(u')')) return date.left(open);
    return date;
  }
  const QString listDate = Item.ListDateText().trimmed();
  if (listDate.isEmpty() || listDate == FullId()) return FullId();
  return listDate;
}

}  // namespace kovra::gui
