/*
 * Opens the diff set-up window for one snapshot path against the working folder. The opener checks
 * the target and passes it to a callback, which builds the request and shows the window. An
 * exception from the check, the request or the window is caught there and shown under the title
 * below.
 */
#include "gui/shell/launch/DiffCoordinator.h"

#include <QWidget>

#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/shell/launch/ComparisonWindowOpener.h"
#include "gui/shell/launch/ComparisonWindows.h"
#include "gui/windows/treediff/DiffWindow.h"

namespace kovra::gui {

namespace {
const QString kDiffTitle = QStringLiteral("Diff");
}  // namespace

void DiffCoordinator::CompareSnapshotVsWorkingCopy(QWidget* owner, const QString& workspaceRoot,
                                                   const QString& space, const QString& snapshotId,
                                                   const QString& relativePath, bool isFolder,
                                                   const CompareStatusCallback& status) {
  ComparisonWindowOpener::OpenAgainstWorkingCopy(
      owner, kDiffTitle, workspaceRoot, space, snapshotId, relativePath, status,
      [isFolder](QWidget* guarded, const WorkingCopyCompareTarget& target) {
        ShowDiffWindow(guarded, BuildRequest(target, isFolder));
      });
}

DiffRequest DiffCoordinator::BuildRequest(const WorkingCopyCompareTarget& target, bool isFolder) {
  DiffRequest request;
  request.WorkspaceRoot = target.WorkspaceRoot;
  request.RelativePath = target.RelativePath;
  request.IsDirectory = isFolder;
  // Kind tells the two sides apart: a snapshot side is found by space and snapshot id and gets no
  // file path here, the workspace side below gets a file path and no snapshot id.
  request.Left.Kind = QStringLiteral("snapshot");
  request.Left.RelativePath = target.RelativePath;
  request.Left.Space = target.Space;
  request.Left.SnapshotId = target.SnapshotId;
  request.Right.Kind = QStringLiteral("workspace");
  request.Right.FilePath = target.WorkingPath;
  request.Right.RelativePath = target.RelativePath;
  request.Right.SizeBytes = ComparisonLaunchPaths::TryGetFileSizeBytes(target.WorkingPath, isFolder);
  return request;
}

void DiffCoordinator::ShowDiffWindow(QWidget* owner, const DiffRequest& request) {
  // The top-level window becomes the parent, so Show centres the dialog on the whole window even
  // when `owner` is a nested widget.
  QWidget* ownerWindow = owner != nullptr ? owner->window() : nullptr;
  auto* window = ComparisonWindows::NewDiff(request, ownerWindow);
  // Set before Show, which returns with the window still open; nothing here could delete it later.
  window->SetDeleteWhenClosed(true);
  ComparisonWindowOpener::Show(window, ownerWindow);
}

}  // namespace kovra::gui
