/*
 * Turns a snapshot path and its working-folder counterpart into a compare export window.
 * ComparisonWindowOpener checks the target first and calls back with it; the callback builds the
 * request and shows the window. Both steps run inside the opener's try block, so what they throw
 * ends as a message.
 */
#include "gui/shell/launch/CompareExportCoordinator.h"

#include <QWidget>

#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/shell/launch/ComparisonWindowOpener.h"
#include "gui/shell/launch/ComparisonWindows.h"

namespace kovra::gui {

namespace {
const QString kCompareExportTitle = QStringLiteral("Compare Export");
}  // namespace

void CompareExportCoordinator::CompareSnapshotVsWorkingCopy(QWidget* owner, const QString& workspaceRoot,
                                                            const QString& space, const QString& snapshotId,
                                                            const QString& relativePath, bool isFolder,
                                                            const CompareStatusCallback& status) {
  ComparisonWindowOpener::OpenAgainstWorkingCopy(
      owner, kCompareExportTitle, workspaceRoot, space, snapshotId, relativePath, status,
      [isFolder](QWidget* guarded, const WorkingCopyCompareTarget& target) {
        ShowCompareExportWindow(guarded, BuildRequest(target, isFolder));
      });
}

CompareExportRequest CompareExportCoordinator::BuildRequest(const WorkingCopyCompareTarget& target, bool isFolder) {
  CompareExportRequest request;
  request.WorkspaceRoot = target.WorkspaceRoot;
  request.IsDirectory = isFolder;
  // No file exists for this side yet: the marker stands in for a path, and space, snapshot id and
  // relative path identify the item instead.
  request.Left.FilePath = CompareExportSide::kNotMaterialized;
  request.Left.RelativePath = target.RelativePath;
  request.Left.Space = target.Space;
  request.Left.SnapshotId = target.SnapshotId;
  request.Right.FilePath = target.WorkingPath;
  request.Right.RelativePath = target.RelativePath;
  request.Right.SizeBytes = ComparisonLaunchPaths::TryGetFileSizeBytes(target.WorkingPath, isFolder);
  return request;
}

void CompareExportCoordinator::ShowCompareExportWindow(QWidget* owner, const CompareExportRequest& request) {
  QWidget* ownerWindow = owner != nullptr ? owner->window() : nullptr;
  auto* window = ComparisonWindows::NewCompareExport(request, ownerWindow);
  // Show returns while the window is still open and no pointer to it is kept here, so the window
  // has to delete itself.
  window->setAttribute(Qt::WA_DeleteOnClose);
  ComparisonWindowOpener::Show(window, ownerWindow);
}

}  // namespace kovra::gui
