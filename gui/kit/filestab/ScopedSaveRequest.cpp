/*
 * Formats a save request as one line of text, using each item's own text form for the list.
 */
#include "gui/kit/filestab/ScopedSaveRequest.h"

#include <QStringList>

namespace kovra::gui {

QString ScopedSaveRequest::ToString() const {
  // Joining puts separators only between items, so an empty list prints as "Items = []".
  QStringList items;
  for (const OpenRequest& item : Items) items.append(item.ToString());
  return QStringLiteral("ScopedSaveRequest { WorkspacePath = ") + WorkspacePath +
         QStringLiteral(", SpaceName = ") + SpaceName + QStringLiteral(", BaseSnapshotId = ") +
         BaseSnapshotId + QStringLiteral(", IsFull = ") +
         (IsFull ? QStringLiteral("True") : QStringLiteral("False")) + QStringLiteral(", Items = [") +
         items.join(QStringLiteral(", ")) + QStringLiteral("] }");
}

}  // namespace kovra::gui
