#pragma once

#include <QString>
#include <functional>
#include <memory>

class QComboBox;

namespace kovra::gui {

class WorkspaceSnapshotIndexService;

// Fills the space and snapshot combo boxes of a compare-target picker (diff set-up, text
// comparison and compare export windows). The repository is read on the thread pool through the
// index service the window was wired with (shared, so a read outliving its window keeps it);
// the combos are filled on the UI thread afterwards, with their signals blocked, and then `done`
// runs there, so the window refreshes what depends on the choice once. A failing listing is swallowed and the combo shows what was read. Each fill
// replaces the combo's items. A fill applies nothing, and `done` does not run, when the combos
// are gone by then, when a newer fill of the same space combo was started meanwhile, or when
// the combos were switched to the working-folder placeholder meanwhile. UI thread only.
class SnapshotPicker {
 public:
  using Done = std::function<void()>;

  // The workspace's spaces, selecting `preferredSpace` when listed (case-sensitive), else the
  // first space, else nothing; then the snapshot ids of the selected space, newest first,
  // selecting `preferredSelector` (its display form, so "@<id>" finds <id>) when listed, else the
  // newest, else nothing (no selected space: an empty snapshot combo). With
  // `skipWithoutWorkspace` set and a blank root the combos are left as they are and only `done`
  // runs, later.
  static void PopulateSpacesAndSnapshots(const QString& workspaceRoot, QComboBox* spaceCombo,
                                         QComboBox* snapshotCombo, const QString& preferredSpace,
                                         const QString& preferredSelector, bool skipWithoutWorkspace,
                                         std::shared_ptr<const WorkspaceSnapshotIndexService> index,
                                         Done done = {});
  // Only the snapshot ids of the space selected in `spaceCombo` now, as above.
  static void PopulateSnapshotsForSelectedSpace(const QString& workspaceRoot, QComboBox* spaceCombo,
                                                QComboBox* snapshotCombo, const QString& preferredSelector,
                                                bool skipWithoutWorkspace,
                                                std::shared_ptr<const WorkspaceSnapshotIndexService> index,
                                                Done done = {});
};

}  // namespace kovra::gui
