// The fuse window's answers to the Files tab's open, restore and validate requests: each runs one
// action for the highlighted snapshot behind the busy overlay; nothing is reloaded afterwards.
#include <QComboBox>
#include <algorithm>
#include <set>

#include "gui/kit/filestab/OpenRequest.h"
#include "gui/windows/fuse/FuseWindow.h"

namespace kovra::gui {

FuseWindow::RequestContext FuseWindow::CurrentRequestContext() const {
  const SnapshotRowView* row = Highlighted();
  return {WorkspaceRoot(), RequestSpace(), row ? row->FullId() : QString()};
}

void FuseWindow::OnFilesOpen(const QList<OpenRequest>& requests) {
  const RequestContext at = CurrentRequestContext();
  // Opening extracts into a folder of the user's choice: without a snapshot there is nothing to
  // extract, so nothing is asked.
  if (requests.isEmpty() || at.Root.isEmpty() || at.Space.isEmpty() || at.SnapshotId.isEmpty()) return;
  std::vector<WorkspaceOpenExtractedSnapshotItemAction::ExtractItem> items;
  for (const OpenRequest& request : requests) items.push_back({request.RelativePath, request.IsDirectory});
  RunBusy([&](const ActionDone& done) {
    composition_.Actions.WorkspaceOpenExtracted->TryExtractAndOpenMany(this, at.Root, at.Space, at.SnapshotId, items,
                                                                       done);
  });
}

void FuseWindow::OnFilesRestore(const QList<OpenRequest>& requests) {
  if (requests.isEmpty()) return;
  const RequestContext at = CurrentRequestContext();
  const bool whole = std::any_of(requests.begin(), requests.end(),
                                 [](const OpenRequest& request) { return request.RelativePath.isEmpty(); });
  if (whole) {
    RunBusy([&](const ActionDone& done) {
      composition_.Actions.WorkspaceRestore->TryRestore(this, at.Root, at.Space, at.SnapshotId, done);
    });
    return;
  }
  // A path asked for twice is restored once; a folder and a file of one path are two entries.
  std::vector<WorkspaceRestorePathAction::RestorePath> paths;
  std::set<QString> seen;
  for (const OpenRequest& request : requests) {
    const QString key = (request.IsDirectory ? QStringLiteral("D|") : QStringLiteral("F|")) + request.RelativePath;
    if (seen.insert(key).second) paths.push_back({request.RelativePath, request.IsDirectory});
  }
  RunBusy([&](const ActionDone& done) {
    composition_.Actions.WorkspaceRestorePath->TryRestorePaths(this, at.Root, at.Space, paths, at.SnapshotId, done);
  });
}

void FuseWindow::OnFilesValidate(const QList<OpenRequest>& requests) {
  if (requests.isEmpty()) return;
  const RequestContext at = CurrentRequestContext();
  std::vector<WorkspaceValidateAction::ValidateItem> items;
  for (const OpenRequest& request : requests) items.push_back({request.RelativePath, request.IsDirectory});
  RunBusy([&](const ActionDone& done) {
    composition_.Actions.WorkspaceValidate->TryValidateMany(this, at.Root, at.Space, items, at.SnapshotId, done);
  });
}

}  // namespace kovra::gui
