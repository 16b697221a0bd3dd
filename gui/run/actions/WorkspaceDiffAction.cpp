#include "gui/run/actions/WorkspaceDiffAction.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "gui/run/actions/ActionUi.h"
#include "gui/windows/treediff/DiffWindow.h"

namespace kovra::gui {

namespace {

const QString kTitle = QStringLiteral("Diff");
const QString kSelectionHelp =
    QStringLiteral("1 snapshot = Snapshot vs Workspace\n2 snapshots = Snapshot vs Snapshot");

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

void WorkspaceDiffAction::TryOpen(QWidget* owner, const QString& workspace, const QString& currentSpace,
                                  const std::vector<const SnapshotListItem*>& selected,
                                  const SnapshotListItem* primary) {
  try {
    const Selection selection = BuildRequest(workspace, currentSpace, selected, primary);
    if (!selection.Request) {
      ActionUi::Inform(owner, kTitle, selection.Refusal, kSelectionHelp, selection.RefusalIcon);
      return;
    }
    if (owner != nullptr) {
      DiffWindow window(*selection.Request, owner);
      window.setWindowModality(Qt::WindowModal);
      window.exec();
      return;
    }
    auto* window = new DiffWindow(*selection.Request);
    window->SetDeleteWhenClosed(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      window->adjustSize();
      window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
  } catch (...) {
    ActionUi::Inform(owner, kTitle, ActionUi::ErrorMessageText(std::current_exception()),
                     ActionUi::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

}  // namespace kovra::gui
