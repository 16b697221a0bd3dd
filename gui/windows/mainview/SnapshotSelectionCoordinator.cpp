/*
 * Turns the list's selection into two row numbers, primary and secondary, and hands them to the
 * model. A selection change goes through EnforceMax2AndUpdate, which trims the selection, then
 * works out the roles and then publishes them. The row numbers hold only for the model's present
 * items, so a model reset sets both to -1.
 */
#include "gui/windows/mainview/SnapshotSelectionCoordinator.h"

#include <QListView>
#include <algorithm>

#include "gui/kit/snapshot/SnapshotListModel.h"

namespace kovra::gui {

SnapshotSelectionCoordinator::SnapshotSelectionCoordinator(QListView& list, SnapshotListModel& model)
    : list_(list), model_(model) {
  // New items are new snapshots to the roles: a row number of the old list means nothing.
  modelReset_ = QObject::connect(&model_, &QAbstractItemModel::modelAboutToBeReset, &model_, [this] {
    primaryRow_ = -1;
    secondaryRow_ = -1;
  });
}

// The connection's context object is the model, which outlives this object, so without this a
// later reset would write through a dangling pointer.
SnapshotSelectionCoordinator::~SnapshotSelectionCoordinator() { QObject::disconnect(modelReset_); }

const SnapshotListItem* SnapshotSelectionCoordinator::Primary() const {
  return model_.ItemAt(primaryRow_);
}

const SnapshotListItem* SnapshotSelectionCoordinator::Secondary() const {
  return model_.ItemAt(secondaryRow_);
}

void SnapshotSelectionCoordinator::Reset() {
  primaryRow_ = -1;
  secondaryRow_ = -1;
  UpdateItemClasses();
}

std::vector<int> SnapshotSelectionCoordinator::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : list_.selectionModel()->selectedIndexes()) {
    if (model_.ItemAt(index.row()) != nullptr) rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end());
  // A row comes up once per selected cell; the callers need sorted rows without repeats for
  // binary_search, front and back.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void SnapshotSelectionCoordinator::EnforceMax2AndUpdate(const QItemSelection& added) {
  QItemSelectionModel* selection = list_.selectionModel();
  const QModelIndexList addedIndexes = added.indexes();
  const int lastAdded = addedIndexes.isEmpty() ? -1 : addedIndexes.last().row();
  // Each pass deselects one row, so this ends after at most (selected - 2) passes.
  for (std::vector<int> rows = SelectedRows(); rows.size() > 2; rows = SelectedRows()) {
    const bool lastAddedSelected =
        lastAdded >= 0 && std::binary_search(rows.begin(), rows.end(), lastAdded);
    // With rows 1, 4 and 7 selected and 4 added last, 4 is deselected and 1 and 7 stay.
    const int row = lastAddedSelected ? lastAdded : rows.back();
    selection->select(model_.index(row), QItemSelectionModel::Deselect);
  }
  UpdatePrimarySecondary();
  UpdateItemClasses();
}

void SnapshotSelectionCoordinator::UpdatePrimarySecondary() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    primaryRow_ = -1;
    secondaryRow_ = -1;
    return;
  }
  // A primary of -1 is not among the rows, so the first selection makes the topmost row primary.
  if (!std::binary_search(rows.begin(), rows.end(), primaryRow_)) primaryRow_ = rows.front();
  secondaryRow_ = -1;
  for (const int row : rows) {
    if (row != primaryRow_) {
      secondaryRow_ = row;
      break;
    }
  }
}

void SnapshotSelectionCoordinator::UpdateItemClasses() { model_.SetRoles(primaryRow_, secondaryRow_); }

}  // namespace kovra::gui
