#pragma once

#include <QItemSelection>
#include <QMetaObject>
#include <vector>

#include "gui/read/repository/SnapshotListItem.h"

class QListView;

namespace kovra::gui {

class SnapshotListModel;

// Keeps at most two snapshots of the main view's list selected and names their roles: the
// primary one (the snapshot the detail pane shows, which receives an AutoNote and is the left side
// of a comparison) and the secondary one. The primary stays primary while it is selected; when it
// is deselected the topmost remaining selected snapshot takes its place, and the secondary is the
// topmost selected one that is not primary. The roles are written to the model
// ("KovraPrimary", "KovraSecondary"), which the card delegate paints on every visible card, so a
// card scrolled into view always shows its role. A reset of the model forgets both roles. The
// caller keeps its own selection handler from re-entering while the coordinator deselects. UI
// thread only; the list and model must outlive it.
class SnapshotSelectionCoordinator {
 public:
  SnapshotSelectionCoordinator(QListView& list, SnapshotListModel& model);
  ~SnapshotSelectionCoordinator();
  SnapshotSelectionCoordinator(const SnapshotSelectionCoordinator&) = delete;
  SnapshotSelectionCoordinator& operator=(const SnapshotSelectionCoordinator&) = delete;

  // Null when there is none.
  const SnapshotListItem* Primary() const;
  const SnapshotListItem* Secondary() const;
  // -1 when there is none.
  int PrimaryRow() const { return primaryRow_; }
  int SecondaryRow() const { return secondaryRow_; }

  // After a selection change that added `added`: while more than two rows are selected, the last
  // row the change added is deselected, or, once that one is no longer selected (or nothing was
  // added), the lowest selected card (highest row). Then UpdatePrimarySecondary and
  // UpdateItemClasses.
  void EnforceMax2AndUpdate(const QItemSelection& added);
  // Recomputes both roles from the list's selection.
  void UpdatePrimarySecondary();
  // Writes both roles to the model.
  void UpdateItemClasses();
  // Forgets both roles and clears them from the model (the list's own selection is left alone).
  void Reset();

 private:
  std::vector<int> SelectedRows() const;

  QListView& list_;
  SnapshotListModel& model_;
  QMetaObject::Connection modelReset_;
  int primaryRow_ = -1;
  int secondaryRow_ = -1;
};

}  // namespace kovra::gui
