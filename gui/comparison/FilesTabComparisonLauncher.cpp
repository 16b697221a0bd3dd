/*
 * Sends a snapshot-versus-working-copy comparison from the files tab to one of three coordinators,
 * picked by the request's kind; a value outside the three cases does nothing.
 */
#include "gui/comparison/FilesTabComparisonLauncher.h"

#include "gui/comparison/CompareExportCoordinator.h"
#include "gui/comparison/DiffCoordinator.h"
#include "gui/comparison/TextDiffCoordinator.h"
#include "gui/kit/filestab/FilesTabComparisonRequest.h"

namespace kovra::gui {

void FilesTabComparisonLauncher::Launch(const FilesTabComparisonRequest& request) {
  // One call site for all three: their functions must keep taking these seven arguments in this
  // order.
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
