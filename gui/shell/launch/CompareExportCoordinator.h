#pragma once

#include <QString>

#include "gui/run/requests/CompareExportRequest.h"
#include "gui/run/compare/WorkingCopyCompareTarget.h"

class QWidget;

namespace kovra::gui {

// Opens the compare export window on one path of a loaded snapshot against the working folder
// (the Files tab's "Compare Export..."); the snapshot side stays in the repository until the
// window exports it. Every problem ends in a message titled "Compare Export"; nothing is thrown
// to the caller. Stateless; UI thread only.
class CompareExportCoordinator {
 public:
  // As DiffCoordinator::CompareSnapshotVsWorkingCopy, for the compare export window.
  static void CompareSnapshotVsWorkingCopy(QWidget* owner, const QString& workspaceRoot, const QString& space,
                                           const QString& snapshotId, const QString& relativePath, bool isFolder,
                                           const CompareStatusCallback& status = {});
  // The snapshot side marked not materialised on the left, the working folder on the right.
  static CompareExportRequest BuildRequest(const WorkingCopyCompareTarget& target, bool isFolder);
  static void ShowCompareExportWindow(QWidget* owner, const CompareExportRequest& request);
};

}  // namespace kovra::gui
