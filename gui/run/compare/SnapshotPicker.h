#pragma once

#include <QString>

class QComboBox;

namespace kovra::gui {

class WorkspaceSnapshotIndexService;

// Fills the space and snapshot combo boxes of a compare-target picker (diff set-up, text
// comparison and compare export windows). Reads the repository synchronously through the index
// service it is given; a failing listing is swallowed and the combo shows what was read. Each
// fill replaces the combo's items. Stateless; UI thread only.
class SnapshotPicker {
 public:
  // The workspace's spaces; selects `preferredSpace` when listed (case-sensitive), else the first
  // space, else nothing. With `skipWithoutWorkspace` set and a blank root the combo is left as
  // it is.
  static void PopulateSpaces(const QString& workspaceRoot, QComboBox* spaceCombo, const QString& preferredSpace,
                             bool skipWithoutWorkspace, const WorkspaceSnapshotIndexService& index);
  // The snapshot ids of the space selected in `spaceCombo`, newest first; selects
  // `preferredSelector` (its display form, so "@<id>" finds <id>) when listed, else the newest,
  // else nothing. No selected space: an empty snapshot combo. Same skip rule.
  static void PopulateSnapshotsForSelectedSpace(const QString& workspaceRoot, QComboBox* spaceCombo,
                                                QComboBox* snapshotCombo, const QString& preferredSelector,
                                                bool skipWithoutWorkspace,
                                                const WorkspaceSnapshotIndexService& index);
};

}  // namespace kovra::gui
