#pragma once

#include <QString>

#include "gui/run/requests/DiffRequest.h"
#include "gui/run/compare/WorkingCopyCompareTarget.h"

class QWidget;

namespace kovra::gui {

// Opens the diff set-up window on one path of a loaded snapshot against the working folder (the
// Files tab's "Diff..."). Every problem ends in a message titled "Diff"; nothing is thrown to the
// caller. Stateless; UI thread only.
class DiffCoordinator {
 public:
  // Checks the inputs, builds the request and shows the window as a dialog of the top-level window
  // of `owner`; returns once the window is shown or the message has closed. `status` is cleared
  // before any message and before the window opens.
  static void CompareSnapshotVsWorkingCopy(QWidget* owner, const QString& workspaceRoot, const QString& space,
                                           const QString& snapshotId, const QString& relativePath, bool isFolder,
                                           const CompareStatusCallback& status = {});
  // The set-up window's request for `target`: the snapshot on the left, the working folder on the
  // right with the file's size unless the item is a folder.
  static DiffRequest BuildRequest(const WorkingCopyCompareTarget& target, bool isFolder);
  // Shows the set-up window for `request` (see ComparisonWindowOpener::Show).
  static void ShowDiffWindow(QWidget* owner, const DiffRequest& request);
};

}  // namespace kovra::gui
