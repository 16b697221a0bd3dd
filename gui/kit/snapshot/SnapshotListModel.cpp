#include "gui/kit/snapshot/SnapshotListModel.h"

#include "gui/kit/controls/SelectionRoleItemDelegate.h"

namespace kovra::gui {

SnapshotListModel::SnapshotListModel(QObject* parent) : QAbstractListModel(parent) {}

int SnapshotListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant SnapshotListModel::data(const QModelIndex& index, int role) const {
  const SnapshotListItem* item = ItemAt(index.row());
  if (item == nullptr || index.parent().isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return item->ListDateText();
    case Qt::ToolTipRole:
      return QString::fromStdString(item->SnapshotId());
    case SelectionRoleItemDelegate::kRole:
      if (index.row() == primaryRow_) return QStringLiteral("KovraPrimary");
      if (index.row() == secondaryRow_) return QStringLiteral("KovraSecondary");
      return {};
    default:
      return {};
  }
}

void SnapshotListModel::SetItems(std::vector<SnapshotListItem> items) {
  beginResetModel();
  items_ = std::move(items);
  primaryRow_ = -1;
  secondaryRow_ = -1;
  endResetModel();
}

const SnapshotListItem* SnapshotListModel::ItemAt(int row) const {
  if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

int SnapshotListModel::IndexOfId(const std::string& snapshotId) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].SnapshotId() == snapshotId) return static_cast<int>(i);
  }
  return -1;
}

void SnapshotListModel::SetRoles(int primaryRow, int secondaryRow) {
  const int before[] = {primaryRow_, secondaryRow_};
  primaryRow_ = primaryRow;
  secondaryRow_ = secondaryRow;
  for (const int row : {before[0], before[1], primaryRow, secondaryRow}) {
    if (ItemAt(row) != nullptr) {
      emit dataChanged(index(row), index(row), {SelectionRoleItemDelegate::kRole});
    }
  }
}

}  // namespace kovra::gui
