#pragma once

#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

// The snapshots of a snapshot list, newest first, as the reloader last set them, and which
// of them the selection made primary and secondary (SelectionRoleItemDelegate::kRole:
// "KovraPrimary" or "KovraSecondary"), which the card delegate paints. UI thread only.
class SnapshotListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit SnapshotListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the list date; ToolTipRole: the snapshot id; kRole: the selection role.
  QVariant data(const QModelIndex& index, int role) const override;

  // Replaces every item and forgets the roles.
  void SetItems(std::vector<SnapshotListItem> items);
  const std::vector<SnapshotListItem>& Items() const { return items_; }
  // Null for a row outside the list.
  const SnapshotListItem* ItemAt(int row) const;
  // The row of the snapshot with this id, -1 when absent.
  int IndexOfId(const std::string& snapshotId) const;
  // Marks the rows (none: -1) that carry the two roles and repaints the rows that changed.
  void SetRoles(int primaryRow, int secondaryRow);

 private:
  std::vector<SnapshotListItem> items_;
  int primaryRow_ = -1;
  int secondaryRow_ = -1;
};

}  // namespace kovra::gui
