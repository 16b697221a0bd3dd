/*
 * Picks the coordinator for the requested kind and passes it the request's fields unchanged;
 * checking and error messages are left to the coordinator.
 */
#include "gui/shell/launch/FilesTabComparisonLauncher.h"

#include "gui/shell/launch/CompareExportCoordinator.h"
#include "gui/shell/launch/DiffCoordinator.h"
#include "gui/shell/launch/TextDiffCoordinator.h"
#include "gui/kit/filestab/FilesTabComparisonRequest.h"

namespace kovra::gui {

void FilesTabComparisonLauncher::Launch(const FilesTabComparisonRequest& request) {
  // Takes the coordinator's function as a pointer, so the three kinds share one argument list.
  // Default arguments do not apply through a pointer, hence ReportStatus is passed explicitly.
  const auto launch = [&request](auto compare) {
    compare(request.Owner, request.WorkspaceRoot, request.Space, request.SnapshotId, request.RelativePath,
            request.IsFolder, request.ReportStatus);
  };
  switch (request.Comparison) {
    case FilesTabComparisonRequest::Kind::Diff:
      launch(&DiffCoordinator::CompareSnapshotVsWorkingCopy);
      break;
    case FilesTabComparisonRequest::Kind::TextDiff:
      launch(&TextDiffCoordinator::CompareSnapshotVsWorkingCopy);
      break;
    case FilesTabComparisonRequest::Kind::CompareExport:
      launch(&CompareExportCoordinator::CompareSnapshotVsWorkingCopy);
      break;
  }
}

}  // namespace kovra::gui
