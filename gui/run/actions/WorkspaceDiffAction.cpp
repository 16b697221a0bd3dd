#include "gui/run/actions/WorkspaceDiffAction.h"

#include <algorithm>

namespace kovra::gui {

namespace {

DiffSide SnapshotSide(const SnapshotListItem& item, const QString& currentSpace) {
  const QString space = QString::fromStdString(item.Space());
  DiffSide side;
  side.Kind = QStringLiteral("snapshot");
  side.Space = space.trimmed().isEmpty() ? currentSpace : space;
  side.SnapshotId = QString::fromStdString(item.SnapshotId());
  return side;
}

}  // namespace

WorkspaceDiffAction::Selection WorkspaceDiffAction::BuildRequest(
    const QString& workspace, const QString& currentSpace, std::vector<const SnapshotListItem*> selected,
    const SnapshotListItem* primary) {
  std::erase(selected, nullptr);
  if (primary != nullptr && std::find(selected.begin(), selected.end(), primary) == selected.end()) {
    selected.insert(selected.begin(), primary);
  }
  if (selected.empty()) {
    return {std::nullopt, QStringLiteral("Select 1 or 2 snapshots first."), MessageWindowIcon::Info};
  }
  if (selected.size() > 2) {
    return {std::nullopt, QStringLiteral("Select at most 2 snapshots for Diff."), MessageWindowIcon::Warning};
  }
  const SnapshotListItem* left = primary != nullptr ? primary : selected.front();
  DiffRequest request;
  request.WorkspaceRoot = workspace;
  request.Left = SnapshotSide(*left, currentSpace);
  request.Right.Kind = QStringLiteral("workspace");
  request.IsDirectory = true;
  if (selected.size() == 2) {
    const SnapshotListItem* right = selected[0] != left ? selected[0] : selected[1];
    request.Right = SnapshotSide(*right, currentSpace);
  }
  return {request, QString(), MessageWindowIcon::Info};
}

}  // namespace kovra::gui
