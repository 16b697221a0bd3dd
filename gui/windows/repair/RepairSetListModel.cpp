/*
 * Holds the list's items by value and serves them to the view and the card delegate.
 */
#include "gui/windows/repair/RepairSetListModel.h"

namespace kovra::gui {

// Pointers handed out by ItemAt die here, and the reset makes an attached view drop its selection.
void RepairSetListModel::SetItems(std::vector<RepairSetListItem> items) {
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

const RepairSetListItem* RepairSetListModel::ItemAt(int row) const {
  if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

int RepairSetListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant RepairSetListModel::data(const QModelIndex& index, int role) const {
  const RepairSetListItem* item = index.isValid() ? ItemAt(index.row()) : nullptr;
  if (item == nullptr) return {};
  if (role == Qt::DisplayRole) return item->SnapshotDate();
  if (role == Qt::ToolTipRole) return item->RowText();
  return {};
}

}  // namespace kovra::gui
