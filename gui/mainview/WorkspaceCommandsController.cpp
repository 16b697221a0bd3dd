#include "gui/mainview/WorkspaceCommandsController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "gui/actions/ActionUi.h"
#include "gui/actions/DesktopOpener.h"
#include "gui/activity/ActivityWindow.h"
#include "gui/composition/GuiCompositionRoot.h"
#include "gui/config/ConfigWindow.h"
#include "gui/recents/RecentsService.h"
#include "gui/spaces/SpaceWindow.h"

namespace kovra::gui {

namespace {

QString SnapshotNotePath(const QString& workspace, const QString& space, const QString& id) {
  const QString chosen = space.trimmed().isEmpty() ? QStringLiteral("main") : space.trimmed();
  return QDir(workspace).filePath(QStringLiteral(".kovra/snapshots/%1/%2/note.md").arg(chosen, id));
}

// A space or id from the list must be one path component before it becomes part of a path.
bool IsSinglePathComponent(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

}  // namespace

WorkspaceCommandsController::WorkspaceCommandsController(ViewHooks view, AppStateService& state,
                                                         MainViewActions actions,
                                                         WorkspacePickers pickers)
    : view_(std::move(view)), state_(state), actions_(std::move(actions)), pickers_(std::move(pickers)) {}

QString WorkspaceCommandsController::Workspace() const { return state_.WorkspacePath().trimmed(); }

QString WorkspaceCommandsController::CurrentSpace() const {
  const QString chosen = view_.ChosenSpace ? view_.ChosenSpace() : QString();
  return chosen.isEmpty() ? state_.SpaceName() : chosen;
}

QWidget* WorkspaceCommandsController::Owner() const { return view_.GetOwner(); }

QString WorkspaceCommandsController::PrimaryId() const {
  const SnapshotListItem* primary = view_.Primary();
  return primary ? QString::fromStdString(primary->SnapshotId()) : QString();
}

void WorkspaceCommandsController::RunBusy(const QString& failureTitle,
                                          const std::function<void()>& work) {
  try {
    view_.RunBusyExclusive(work);
  } catch (...) {
    ActionUi::Inform(Owner(), failureTitle, ActionUi::ErrorMessageText(std::current_exception()),
                     ActionUi::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

bool WorkspaceCommandsController::RequireInitializedWorkspace(QWidget* owner) {
  const QString workspace = Workspace();
  if (workspace.isEmpty()) {
    ActionUi::Inform(owner, QStringLiteral("No working folder"),
                     QStringLiteral("Select a working folder first."), QString(),
                     MessageWindowIcon::Info);
    return false;
  }
  if (!ActionUi::WorkspaceLooksInitialized(workspace)) {
    ActionUi::InformNotInitialized(owner, workspace);
    return false;
  }
  return true;
}

void WorkspaceCommandsController::ShowWindow(QDialog* window) {
  if (window->parentWidget() != nullptr) {
    window->exec();
  } else {
    window->show();
  }
}

void WorkspaceCommandsController::ShowWindowUnavailable(const QString& title) {
  ActionUi::Inform(Owner(), title, QStringLiteral("This window is not available in this version yet."),
                   QStringLiteral("Working folder:\n") + Workspace(), MessageWindowIcon::Info);
}

void WorkspaceCommandsController::OnMenuOpenFolder() {
  QWidget* owner = Owner();
  std::optional<QString> picked;
  try {
    picked = pickers_.PickFolder(owner, QStringLiteral("Open Working Folder"));
  } catch (...) {
    ActionUi::Inform(owner, QStringLiteral("Folder picker failed"),
                     QStringLiteral("Failed to open folder picker."),
                     ActionUi::ErrorMessageText(std::current_exception()), MessageWindowIcon::Error);
    return;
  }
  if (!picked || picked->trimmed().isEmpty()) return;
  const QString folder = QDir::cleanPath(picked->trimmed());
  if (QDir(folder).isRoot()) {
    ActionUi::Inform(owner, QStringLiteral("Open Working Folder"),
                     QStringLiteral("Selecting a drive root is not supported"), folder,
                     MessageWindowIcon::Warning);
    return;
  }
  OnOpenWorkspacePath(folder, true, true);
}

void WorkspaceCommandsController::OnOpenWorkspacePath(const QString& path, bool addToRecents,
                                                      bool warnIfNotInitialized) {
  QWidget* owner = Owner();
  try {
    QString folder = path.trimmed();
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    if (QFileInfo(folder).fileName().compare(QStringLiteral(".kovra"), Qt::CaseInsensitive) == 0) {
      folder = QFileInfo(folder).path();
    }
    if (folder.isEmpty()) return;
    if (!QFileInfo(folder).isDir()) {
      ActionUi::Inform(owner, QStringLiteral("Folder not found"),
                       QStringLiteral("The selected folder does not exist."), folder,
                       MessageWindowIcon::Error);
      return;
    }
    const bool alreadyCurrent = Workspace() == folder;
    state_.SetWorkspacePath(folder);
    if (addToRecents) {
      RecentsService::Load();
      RecentsService::Touch(folder.toStdString(), RecentsService::kMaxStored);
      RecentsService::Save();
    }
    if (alreadyCurrent) view_.ReloadAll(false);
    if (warnIfNotInitialized && !ActionUi::WorkspaceLooksInitialized(folder)) {
      ActionUi::Inform(owner, QStringLiteral("Not initialized"),
                       QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found "
                                      "in the selected folder."),
                       QStringLiteral("Selected folder:\n") + folder +
                           QStringLiteral("\n\nYou can initialize this folder later."),
                       MessageWindowIcon::Warning);
    }
    if (!alreadyCurrent && view_.OnWorkspaceOpened) view_.OnWorkspaceOpened(folder);
  } catch (...) {
    ActionUi::Inform(owner, QStringLiteral("Open folder failed"),
                     QStringLiteral("Failed to open the selected folder."),
                     ActionUi::ErrorMessageText(std::current_exception()), MessageWindowIcon::Error);
  }
}

void WorkspaceCommandsController::OnWorkspaceOpen() {
  actions_.WorkspaceOpen->TryOpen(view_.View, Workspace());
}

void WorkspaceCommandsController::OnMenuExit() { QCoreApplication::exit(0); }

void WorkspaceCommandsController::OnNoteOpen() {
  const QString workspace = Workspace();
  const SnapshotListItem* primary = view_.Primary();
  if (workspace.isEmpty() || primary == nullptr || primary->SnapshotId().empty()) return;
  const QString id = QString::fromStdString(primary->SnapshotId());
  const QString space = QString::fromStdString(primary->Space());
  if (!IsSinglePathComponent(id) || !IsSinglePathComponent(space.trimmed().isEmpty() ? QStringLiteral("main") : space.trimmed())) {
    return;
  }
  const QString note = SnapshotNotePath(workspace, space, id);
  if (!QFileInfo(note).isFile()) return;
  const QString failure = DesktopOpener::TryOpen(note);
  if (!failure.isEmpty()) {
    ActionUi::Inform(Owner(), QStringLiteral("Open note"), QStringLiteral("The note could not be opened."),
                     failure, MessageWindowIcon::Error);
  }
}

void WorkspaceCommandsController::OnMenuWorkspaceInitialize() {
  RunBusy(QStringLiteral("Initialize failed"), [this] {
    if (actions_.WorkspaceInit->TryInitialize(view_.View, Workspace())) {
      view_.UpdateWorkingFolderText();
      view_.ReloadAll(true);
    }
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceSave() {
  RunBusy(QStringLiteral("Save failed"), [this] {
    if (actions_.WorkspaceSave->TrySave(view_.View, Workspace(), CurrentSpace(), false)) {
      view_.ReloadSnapshots(true);
    }
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceSaveFull() {
  RunBusy(QStringLiteral("Save failed"), [this] {
    if (actions_.WorkspaceSave->TrySave(view_.View, Workspace(), CurrentSpace(), true)) {
      view_.ReloadSnapshots(true);
    }
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceExtract() {
  RunBusy(QStringLiteral("Extract failed"), [this] {
    actions_.WorkspaceExtract->TryExtract(view_.View, Workspace(), CurrentSpace(), PrimaryId());
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceVerify() {
  RunBusy(QStringLiteral("Verify failed"), [this] {
    actions_.WorkspaceVerify->TryVerify(view_.View, Workspace(), CurrentSpace(), PrimaryId());
  });
}

void WorkspaceCommandsController::OnSnapshotRestore() {
  RunBusy(QStringLiteral("Restore failed"), [this] {
    actions_.WorkspaceRestore->TryRestore(view_.View, Workspace(), CurrentSpace(), PrimaryId());
  });
}

void WorkspaceCommandsController::OnSnapshotDelete() {
  RunBusy(QStringLiteral("Delete failed"), [this] {
    if (actions_.WorkspaceDelete->TryDelete(view_.View, Workspace(), CurrentSpace(), PrimaryId())) {
      view_.ReloadSnapshots(true);
    }
  });
}

void WorkspaceCommandsController::OnMenuEditSpace() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  auto* window = new SpaceWindow(Workspace(), actions_.WorkspaceEditSpace.get(), owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  ShowWindow(window);
  view_.ReloadAll(false);
}

void WorkspaceCommandsController::OnMenuWorkspaceActivity() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  auto* window = new ActivityWindow(owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetContext(GuiCompositionRoot::CreateActivityWindowComposition(), Workspace());
  ShowWindow(window);
}

void WorkspaceCommandsController::OnMenuWorkspaceGC() {
  if (!RequireInitializedWorkspace(Owner())) return;
  ShowWindowUnavailable(QStringLiteral("Garbage collection"));
}

void WorkspaceCommandsController::OnMenuWorkspaceConfig() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  const auto values = actions_.WorkspaceConfig->TryReadEffective(owner, Workspace());
  if (!values) return;
  auto* window = new ConfigWindow(owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetConfigAction(actions_.WorkspaceConfig.get());
  window->SetWorkspacePath(Workspace());
  window->SetZstdLevelUi(values->ZstdLevel);
  window->SetParallelUi(values->Parallel);
  ShowWindow(window);
}

void WorkspaceCommandsController::OnMenuWorkspaceRepair() {
  if (!RequireInitializedWorkspace(Owner())) return;
  ShowWindowUnavailable(QStringLiteral("Repair"));
}

void WorkspaceCommandsController::OnSnapshotFuse() {
  if (!RequireInitializedWorkspace(Owner())) return;
  ShowWindowUnavailable(QStringLiteral("Fuse"));
  view_.ReloadSnapshots(true);
}

void WorkspaceCommandsController::OnSnapshotDiff() {
  QWidget* owner = Owner();
  const bool any = view_.Primary() != nullptr;
  if (!any) {
    ActionUi::Inform(owner, QStringLiteral("Diff"), QStringLiteral("Select 1 or 2 snapshots first."),
                     QStringLiteral("1 snapshot = Snapshot vs Workspace\n2 snapshots = Snapshot vs "
                                    "Snapshot"),
                     MessageWindowIcon::Info);
    return;
  }
  ShowWindowUnavailable(QStringLiteral("Diff"));
}

QString WorkspaceCommandsController::NormalizedSpace(const QString& preferred) const {
  QString space = preferred.trimmed();
  if (space.isEmpty()) space = CurrentSpace().trimmed();
  return space.isEmpty() ? QStringLiteral("main") : space;
}

void WorkspaceCommandsController::OnSnapshotRepairEstimate(const QString& snapshotId,
                                                           const QString& space) {
  RunBusy(QStringLiteral("Repair estimate failed"), [&] {
    actions_.WorkspaceRepair->TryEstimateWithConfirmation(view_.View, Workspace(),
                                                          NormalizedSpace(space), snapshotId);
  });
}

void WorkspaceCommandsController::OnSnapshotRepairPrepare(const QString& snapshotId,
                                                          const QString& space) {
  RunBusy(QStringLiteral("Repair prepare failed"), [&] {
    if (actions_.WorkspaceRepair->TryPrepareWithConfirmation(view_.View, Workspace(),
                                                             NormalizedSpace(space), snapshotId)) {
      view_.UpdateWorkingFolderText();
    }
  });
}

void WorkspaceCommandsController::OnSnapshotAutonote(const QString& writeMode, const QString& format) {
  const SnapshotListItem* primary = view_.Primary();
  const SnapshotListItem* secondary = view_.Secondary();
  if (primary == nullptr || secondary == nullptr) {
    ActionUi::Inform(Owner(), QStringLiteral("AutoNote"), QStringLiteral("Select two snapshots first."),
                     QStringLiteral("Primary receives the note. Secondary is used as the "
                                    "comparison source."),
                     MessageWindowIcon::Info);
    return;
  }
  const QString primaryId = QString::fromStdString(primary->SnapshotId());
  const QString secondaryId = QString::fromStdString(secondary->SnapshotId());
  RunBusy(QStringLiteral("AutoNote failed"), [&] {
    if (actions_.WorkspaceAutonote->TryAutonote(view_.View, Workspace(), NormalizedSpace(QString()),
                                                primaryId, secondaryId, writeMode, format)) {
      view_.UpdateNotes();
    }
  });
}

void WorkspaceCommandsController::OnSnapshotScopedSavePickFiles(const QString& baseSnapshotId,
                                                                bool full) {
  if (baseSnapshotId.trimmed().isEmpty()) {
    ActionUi::Inform(Owner(), QStringLiteral("No base snapshot"),
                     QStringLiteral("Select a base snapshot first."),
                     QStringLiteral("Tip: Right-click a snapshot item."), MessageWindowIcon::Info);
    return;
  }
  if (!RequireInitializedWorkspace(Owner())) return;
  QStringList picked;
  try {
    picked = pickers_.PickFiles(Owner(), full ? QStringLiteral("Scoped Save (Full scan) - Pick Files")
                                              : QStringLiteral("Scoped Save - Pick Files"),
                                Workspace());
  } catch (...) {
    return;
  }
  ScopedSaveFromPicked(baseSnapshotId, full, picked, false);
}

void WorkspaceCommandsController::OnSnapshotScopedSavePickFolders(const QString& baseSnapshotId,
                                                                  bool full) {
  if (baseSnapshotId.trimmed().isEmpty()) {
    ActionUi::Inform(Owner(), QStringLiteral("No base snapshot"),
                     QStringLiteral("Select a base snapshot first."),
                     QStringLiteral("Tip: Right-click a snapshot item."), MessageWindowIcon::Info);
    return;
  }
  if (!RequireInitializedWorkspace(Owner())) return;
  std::optional<QString> picked;
  try {
    picked = pickers_.PickFolder(Owner(), full ? QStringLiteral("Scoped Save (Full scan) - Pick Folders")
                                               : QStringLiteral("Scoped Save - Pick Folders"));
  } catch (...) {
    return;
  }
  ScopedSaveFromPicked(baseSnapshotId, full, picked ? QStringList{*picked} : QStringList{}, true);
}

void WorkspaceCommandsController::ScopedSaveFromPicked(const QString& baseSnapshotId, bool full,
                                                       const QStringList& picked, bool folders) {
  if (picked.isEmpty()) return;
  const QString workspace = Workspace();
  std::vector<WorkspaceSaveAction::ScopedPath> items;
  for (const QString& path : picked) {
    const QString relative = QDir(workspace).relativeFilePath(QDir::cleanPath(path));
    if (relative.isEmpty() || relative == QStringLiteral(".") || relative.startsWith(QStringLiteral("../")) ||
        relative == QStringLiteral("..") || QDir::isAbsolutePath(relative)) {
      ActionUi::Inform(Owner(), QStringLiteral("Scoped Save"),
                       QStringLiteral("The picked items must be inside the working folder."),
                       QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nPicked:\n") + path,
                       MessageWindowIcon::Warning);
      return;
    }
    items.push_back({relative, folders});
  }
  OnFilesScopedSave(workspace, CurrentSpace(), baseSnapshotId, items, full);
}

void WorkspaceCommandsController::OnFilesScopedSave(
    const QString& workspace, const QString& space, const QString& baseSnapshotId,
    const std::vector<WorkspaceSaveAction::ScopedPath>& items, bool full) {
  const QString chosen = space.trimmed().isEmpty() ? QStringLiteral("main") : space.trimmed();
  RunBusy(QStringLiteral("Scoped save failed"), [&] {
    if (actions_.WorkspaceSave->TrySaveScoped(view_.View, workspace.trimmed(), chosen,
                                              baseSnapshotId, items, full)) {
      view_.ReloadSnapshots(true);
    }
  });
}

}  // namespace kovra::gui
