#pragma once

#include <QItemSelection>
#include <vector>

#include "gui/repository/SnapshotListItem.h"

class QListView;

namespace kovra::gui {

class SnapshotListModel;

// Keeps at most two snapshots of the main view's list selected and names their roles: the
// primary one (the snapshot the detail pane shows, which receives an AutoNote and is the left side
// of a comparison) and the secondary one. The primary stays primary while it is selected; when it
// is deselected the earliest selected remaining snapshot takes its place. The roles are written to
// the model, which the card delegate paints. The caller keeps its own selection handler from
// re-entering while the coordinator deselects. UI thread only; the list and model must outlive it.
class SnapshotSelectionCoordinator {
 public:
  SnapshotSelectionCoordinator(QListView& list, SnapshotListModel& model);

  // Null when there is none.
  const SnapshotListItem* Primary() const;
  const SnapshotListItem* Secondary() const;
  int PrimaryRow() const { return primaryRow_; }

  // Forgets both roles and the selection order (the list's own selection is left alone).
  void Reset();
  // After a selection change that added `added`: while more than two rows are selected, the last
  // row this change added (or the last selected one) is deselected again; then both roles are
  // recomputed and written to the model.
  void EnforceMax2AndUpdate(const QItemSelection& added);
  // Recomputes both roles from the list's selection and writes them to the model.
  void Update();

 private:
  std::vector<int> SelectedRowsInOrder();

  QListView& list_;
  SnapshotListModel& model_;
  std::vector<int> order_;
  int primaryRow_ = -1;
  int secondaryRow_ = -1;
};

}  // namespace kovra::gui
