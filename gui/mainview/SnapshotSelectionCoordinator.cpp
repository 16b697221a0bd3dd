#include "gui/mainview/SnapshotSelectionCoordinator.h"

#include <QListView>
#include <algorithm>

#include "gui/mainview/SnapshotListModel.h"

namespace kovra::gui {

SnapshotSelectionCoordinator::SnapshotSelectionCoordinator(QListView& list, SnapshotListModel& model)
    : list_(list), model_(model) {}

const SnapshotListItem* SnapshotSelectionCoordinator::Primary() const {
  return model_.ItemAt(primaryRow_);
}

const SnapshotListItem* SnapshotSelectionCoordinator::Secondary() const {
  return model_.ItemAt(secondaryRow_);
}

void SnapshotSelectionCoordinator::Reset() {
  order_.clear();
  primaryRow_ = -1;
  secondaryRow_ = -1;
  model_.SetRoles(-1, -1);
}

std::vector<int> SnapshotSelectionCoordinator::SelectedRowsInOrder() {
  std::vector<int> selected;
  for (const QModelIndex& index : list_.selectionModel()->selectedIndexes()) {
    selected.push_back(index.row());
  }
  std::sort(selected.begin(), selected.end());
  // The order in which the rows were selected: known rows keep their place, new ones follow in
  // list order.
  std::erase_if(order_, [&](int row) { return !std::binary_search(selected.begin(), selected.end(), row); });
  for (const int row : selected) {
    if (std::find(order_.begin(), order_.end(), row) == order_.end()) order_.push_back(row);
  }
  return order_;
}

void SnapshotSelectionCoordinator::EnforceMax2AndUpdate(const QItemSelection& added) {
  QItemSelectionModel* selection = list_.selectionModel();
  std::vector<int> addedRows;
  for (const QModelIndex& index : added.indexes()) addedRows.push_back(index.row());
  std::sort(addedRows.begin(), addedRows.end());
  while (static_cast<int>(SelectedRowsInOrder().size()) > 2) {
    int row = -1;
    while (!addedRows.empty() && row < 0) {
      const int candidate = addedRows.back();
      addedRows.pop_back();
      if (selection->isRowSelected(candidate)) row = candidate;
    }
    if (row < 0) row = order_.back();
    selection->select(model_.index(row), QItemSelectionModel::Deselect);
  }
  Update();
}

void SnapshotSelectionCoordinator::Update() {
  const std::vector<int> selected = SelectedRowsInOrder();
  if (selected.empty()) {
    primaryRow_ = -1;
    secondaryRow_ = -1;
  } else {
    if (std::find(selected.begin(), selected.end(), primaryRow_) == selected.end()) {
      primaryRow_ = selected.front();
    }
    secondaryRow_ = -1;
    if (selected.size() == 2) secondaryRow_ = selected[0] == primaryRow_ ? selected[1] : selected[0];
  }
  model_.SetRoles(primaryRow_, secondaryRow_);
}

}  // namespace kovra::gui
