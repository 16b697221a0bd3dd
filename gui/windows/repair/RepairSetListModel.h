#pragma once

#include <QAbstractListModel>
#include <vector>

#include "gui/windows/repair/RepairSetListItem.h"

namespace kovra::gui {

// The rows of the repair window's set list, in the order given. DisplayRole is the snapshot date,
// ToolTipRole the row text; the card delegate reads the item itself (ItemAt). UI thread only.
class RepairSetListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces every row (a model reset).
  void SetItems(std::vector<RepairSetListItem> items);
  // The item of `row`, or nullptr outside the rows.
  const RepairSetListItem* ItemAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<RepairSetListItem> items_;
};

}  // namespace kovra::gui
