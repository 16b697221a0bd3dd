#include "gui/windows/mainview/WorkspaceCommandsController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "core/common/AsciiText.h"
#include "gui/run/actions/ActionUi.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/windows/activity/ActivityWindow.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/shell/composition/ServiceFactory.h"
#include "gui/windows/config/ConfigWindow.h"
#include "gui/windows/fuse/FuseWindow.h"
#include "gui/windows/gc/GcWindow.h"
#include "gui/read/recents/RecentsService.h"
#include "gui/windows/repair/RepairWindow.h"
#include "gui/windows/spaces/SpaceWindow.h"

namespace kovra::gui {

namespace {

constexpr int kMaxListedInvalidPicks = 50;

// A space or id from the list must be one path component before it becomes part of a path.
bool IsSinglePathComponent(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

QString NormalizeSpace(const QString& space) {
  return space.trimmed().isEmpty() ? QStringLiteral("main") : space.trimmed();
}

QString WithoutTrailingSeparators(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

// Absolute, with "." and ".." segments and repeated separators resolved on the text alone (links
// are not followed), as the user picked it.
QString FullPath(const QString& path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); }

bool IsRepositoryPath(const QString& relative) {
  const std::string text = relative.toStdString();
  return AsciiText::EqualsIgnoreCase(text, ".kovra") ||
         (text.size() > 7 && AsciiText::EqualsIgnoreCase(std::string_view(text).substr(0, 7), ".kovra/"));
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
                                          const ExclusiveCommandRunner::Work& work) {
  try {
    view_.RunBusyExclusive(work);
  } catch (...) {
    ActionUi::Inform(Owner(), failureTitle, ActionUi::ErrorMessageText(std::current_exception()),
                     ActionUi::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

ActionDone WorkspaceCommandsController::AfterRun(const ExclusiveCommandRunner::Finished& finished,
                                                 std::function<void()> onSuccess) const {
  // The view may have gone while the command ran; the handlers below then have nothing to update.
  return [view = QPointer<QWidget>(view_.View), finished, onSuccess = std::move(onSuccess)](bool succeeded) {
    finished();
    if (succeeded && view && onSuccess) onSuccess();
  };
}

bool WorkspaceCommandsController::WorkspaceLooksInitialized(const QString& workspace) {
  return !workspace.trimmed().isEmpty() && ActionUi::WorkspaceLooksInitialized(workspace);
}

bool WorkspaceCommandsController::RequireInitializedWorkspace(QWidget* owner) {
  const QString workspace = Workspace();
  if (WorkspaceLooksInitialized(workspace)) return true;
  if (workspace.isEmpty()) {
    ActionUi::Inform(owner, QStringLiteral("Not initialized"),
                     QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found."),
                     QStringLiteral("Select a working folder first."), MessageWindowIcon::Warning);
  } else {
    ActionUi::InformNotInitialized(owner, workspace);
  }
  return false;
}

void WorkspaceCommandsController::ShowWindow(QWidget* owner, QDialog* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (owner == nullptr) {
    window->show();
    return;
  }
  window->exec();
}

void WorkspaceCommandsController::ShowWindowUnavailable(const QString& title) {
  ActionUi::Inform(Owner(), title, QStringLiteral("This window is not available in this version yet."),
                   QStringLiteral("Working folder:\n") + Workspace(), MessageWindowIcon::Info);
}

QString WorkspaceCommandsController::NormalizePickedWorkspace(const QString& path) {
  const QString trimmed = WithoutTrailingSeparators(path);
  const QString last = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
  if (!AsciiText::EqualsIgnoreCase(last.toStdString(), ".kovra")) return path;
  const QString parent = QDir::cleanPath(QFileInfo(trimmed).absolutePath());
  return parent.isEmpty() ? path : parent;
}

bool WorkspaceCommandsController::TryConvertToWorkspaceRelativePaths(const QString& workspace,
                                                                     const QStringList& picked,
                                                                     QStringList& relativePaths,
                                                                     QString& error) {
  relativePaths.clear();
  error.clear();
  const QString root = WithoutTrailingSeparators(FullPath(workspace));
  const QString prefix = root.endsWith(u'/') ? root : root + u'/';
  QStringList invalid;
  QStringList valid;
  for (const QString& path : picked) {
    if (path.trimmed().isEmpty()) continue;
    const QString full = FullPath(path);
    if (full != root && !full.startsWith(prefix)) {
      invalid << full;
      continue;
    }
    // Byte-exact: on this system "\" is an ordinary character of a name.
    const QString relative = full == root ? QStringLiteral(".") : full.mid(prefix.size());
    if (relative == QStringLiteral(".") || relative.trimmed().isEmpty() || IsRepositoryPath(relative)) {
      invalid << full;
      continue;
    }
    if (!valid.contains(relative)) valid << relative;
  }
  if (!invalid.isEmpty()) {
    error = invalid.mid(0, kMaxListedInvalidPicks).join(u'\n');
    if (invalid.size() > kMaxListedInvalidPicks) error += QStringLiteral("\n...(truncated)");
    return false;
  }
  if (valid.isEmpty()) {
    error = QStringLiteral("No valid items were selected.");
    return false;
  }
  relativePaths = valid;
  return true;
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
  if (!picked || picked->isEmpty()) return;
  if (QDir(*picked).isRoot()) {
    ActionUi::Inform(owner, QStringLiteral("Selecting a drive root is not supported"),
                     QStringLiteral("Cannot use a drive root as a workspace. Please select or create a "
                                    "folder within the drive."),
                     QStringLiteral("The folder %1 is the root of the file system.").arg(*picked),
                     MessageWindowIcon::Error);
    return;
  }
  OnOpenWorkspacePath(*picked, true, true);
}

void WorkspaceCommandsController::OnOpenWorkspacePath(const QString& path, bool addToRecents,
                                                      bool warnIfNotInitialized) {
  QWidget* owner = Owner();
  try {
    const QString workspace = NormalizePickedWorkspace(path);
    if (workspace.trimmed().isEmpty()) return;
    if (!QFileInfo(workspace).isDir()) {
      ActionUi::Inform(owner, QStringLiteral("Folder not found"),
                       QStringLiteral("The selected folder does not exist."),
                       QStringLiteral("Folder:\n") + workspace, MessageWindowIcon::Warning);
      return;
    }
    const bool same = Workspace() == workspace.trimmed();
    // Raises the state's change at once when the folder differs: the view then reloads.
    state_.SetWorkspacePath(workspace);
    if (addToRecents) {
      RecentsService::Load();
      RecentsService::Touch(workspace.toStdString(), RecentsService::kMaxStored);
      RecentsService::Save();
    }
    if (same) view_.ReloadAll(false);
    if (warnIfNotInitialized && owner != nullptr && !WorkspaceLooksInitialized(workspace)) {
      ActionUi::Inform(owner, QStringLiteral("Not initialized"),
                       QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found "
                                      "in the selected folder."),
                       QStringLiteral("Selected folder:\n") + workspace +
                           QStringLiteral("\n\nYou can initialize this folder later."),
                       MessageWindowIcon::Warning);
    }
    if (!same && view_.OnWorkspaceOpened) view_.OnWorkspaceOpened(workspace);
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
  try {
    const QString workspace = Workspace();
    const SnapshotListItem* primary = view_.Primary();
    if (workspace.isEmpty() || primary == nullptr || AsciiText::IsBlank(primary->SnapshotId())) return;
    // The note of the chosen space, as the Notes tab shows it.
    const QString space = NormalizeSpace(CurrentSpace());
    const QString id = QString::fromStdString(primary->SnapshotId());
    if (!IsSinglePathComponent(id) || !IsSinglePathComponent(space)) return;
    const QString note =
        QDir(workspace).filePath(QStringLiteral(".kovra/snapshots/%1/%2/note.md").arg(space, id));
    if (QFileInfo(note).isFile()) DesktopOpener::TryOpen(note);
  } catch (...) {
    // Opening the note is a convenience: a failure leaves everything as it was.
  }
}

void WorkspaceCommandsController::OnMenuWorkspaceInitialize() {
  RunBusy(QStringLiteral("Initialize failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceInit->TryInitialize(view_.View, Workspace(), AfterRun(finished, [this] {
                                            view_.UpdateWorkingFolderText();
                                            view_.ReloadAll(true);
                                          }));
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceSave() {
  RunBusy(QStringLiteral("Save failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceSave->TrySave(view_.View, Workspace(), CurrentSpace(), false,
                                    AfterRun(finished, [this] { view_.ReloadSnapshots(true); }));
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceSaveFull() {
  RunBusy(QStringLiteral("Save failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceSave->TrySave(view_.View, Workspace(), CurrentSpace(), true,
                                    AfterRun(finished, [this] { view_.ReloadSnapshots(true); }));
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceExtract() {
  RunBusy(QStringLiteral("Extract failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceExtract->TryExtract(view_.View, Workspace(), CurrentSpace(), PrimaryId(),
                                          AfterRun(finished));
  });
}

void WorkspaceCommandsController::OnMenuWorkspaceVerify() {
  RunBusy(QStringLiteral("Verify failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceVerify->TryVerify(view_.View, Workspace(), CurrentSpace(), PrimaryId(),
                                        AfterRun(finished));
  });
}

void WorkspaceCommandsController::OnSnapshotRestore() {
  RunBusy(QStringLiteral("Restore failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceRestore->TryRestore(view_.View, Workspace(), CurrentSpace(), PrimaryId(),
                                          AfterRun(finished));
  });
}

void WorkspaceCommandsController::OnSnapshotDelete() {
  RunBusy(QStringLiteral("Delete failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceDelete->TryDelete(view_.View, Workspace(), CurrentSpace(), PrimaryId(),
                                        AfterRun(finished, [this] { view_.ReloadSnapshots(true); }));
  });
}

void WorkspaceCommandsController::OnMenuEditSpace() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  ShowWindow(owner, new SpaceWindow(Workspace(), actions_.WorkspaceEditSpace.get(), owner));
  view_.ReloadAll(false);
}

void WorkspaceCommandsController::OnMenuWorkspaceActivity() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  auto* window = new ActivityWindow(owner);
  window->SetContext(GuiCompositionRoot::CreateActivityWindowComposition(), Workspace());
  ShowWindow(owner, window);
}

void WorkspaceCommandsController::OnMenuWorkspaceGC() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  auto* window = new GcWindow(owner);
  window->SetContext(actions_.WorkspaceGc.get(), Workspace());
  ShowWindow(owner, window);
}

void WorkspaceCommandsController::OnMenuWorkspaceConfig() {
  // The action reports a missing, uninitialized or unreadable workspace itself.
  const std::optional<WorkspaceConfigAction::ConfigValues> values =
      actions_.WorkspaceConfig->TryReadEffective(view_.View, Workspace());
  if (!values) return;
  QWidget* owner = Owner();
  auto* window = new ConfigWindow(owner);
  window->SetConfigAction(actions_.WorkspaceConfig.get());
  window->SetWorkspacePath(Workspace());
  window->SetZstdLevelUi(values->ZstdLevel);
  window->SetParallelUi(values->Parallel);
  ShowWindow(owner, window);
}

void WorkspaceCommandsController::OnMenuWorkspaceRepair() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  const QString workspace = Workspace();
  SqliteGuiRepairStore& store = ServiceFactory::RepairStore();
  if (store.ListSpaces(workspace.toStdString()).empty()) {
    ActionUi::Inform(owner, QStringLiteral("No repair data"), QStringLiteral("No repair data exists yet."),
                     QStringLiteral("Working folder:\n") + workspace +
                         QStringLiteral("\n\nCreate repair data from a snapshot first.\nRight-click a "
                                        "snapshot in the snapshot list, then choose Repair Data... -> "
                                        "Prepare...."),
                     MessageWindowIcon::Info);
    return;
  }
  auto* window = new RepairWindow(owner);
  window->SetContext(&store, actions_.WorkspaceRepair.get(), workspace, CurrentSpace());
  ShowWindow(owner, window);
}

void WorkspaceCommandsController::OnSnapshotFuse() {
  QWidget* owner = Owner();
  try {
    auto* window = new FuseWindow(GuiCompositionRoot::CreateFuseWindowComposition(), owner);
    // A fuse adds a snapshot: once the window has closed the list shows the newest one.
    QObject::connect(window, &QDialog::finished, window, [reload = view_.ReloadSnapshots] { reload(true); });
    QObject::connect(window, &FuseWindow::ComparisonRequested, window, [forward = view_.RequestComparison](
                                                                           const FilesTabComparisonRequest& request) {
      if (forward) forward(request);
    });
    ShowWindow(owner, window);
  } catch (...) {
    ActionUi::Inform(owner, QStringLiteral("Fuse"), ActionUi::ErrorMessageText(std::current_exception()),
                     ActionUi::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

void WorkspaceCommandsController::OnSnapshotDiff() {
  RunBusy(QStringLiteral("Diff failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    // The view keeps at most two snapshots selected: the primary one and the secondary one.
    actions_.WorkspaceDiff->TryOpen(Owner(), Workspace(), CurrentSpace(), {view_.Primary(), view_.Secondary()},
                                    view_.Primary());
    finished();
  });
}

QString WorkspaceCommandsController::NormalizedSpace(const QString& preferred) const {
  return NormalizeSpace(preferred.trimmed().isEmpty() ? CurrentSpace() : preferred);
}

void WorkspaceCommandsController::OnSnapshotRepairEstimate(const QString& snapshotId,
                                                           const QString& space) {
  RunBusy(QStringLiteral("Repair estimate failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    const ActionDone done = AfterRun(finished);
    actions_.WorkspaceRepair->TryEstimateWithConfirmation(
        view_.View, Workspace(), NormalizedSpace(space), snapshotId,
        [done](const std::optional<RepairEstimatePreview>& preview) { done(preview.has_value()); });
  });
}

void WorkspaceCommandsController::OnSnapshotRepairPrepare(const QString& snapshotId,
                                                          const QString& space) {
  RunBusy(QStringLiteral("Repair prepare failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceRepair->TryPrepareWithConfirmation(
        view_.View, Workspace(), NormalizedSpace(space), snapshotId,
        AfterRun(finished, [this] { view_.UpdateWorkingFolderText(); }));
  });
}

void WorkspaceCommandsController::OnSnapshotAutonote(const QString& writeMode, const QString& format) {
  const SnapshotListItem* primary = view_.Primary();
  const SnapshotListItem* secondary = view_.Secondary();
  if (primary == nullptr || secondary == nullptr) {
    ActionUi::Inform(Owner(), QStringLiteral("AutoNote"), QStringLiteral("Select two snapshots first."),
                     QStringLiteral("Primary receives the note. Secondary is used as the "
                                    "comparison source."),
                     MessageWindowIcon::Warning);
    return;
  }
  const QString primaryId = QString::fromStdString(primary->SnapshotId());
  const QString secondaryId = QString::fromStdString(secondary->SnapshotId());
  RunBusy(QStringLiteral("AutoNote failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceAutonote->TryAutonote(view_.View, Workspace(), CurrentSpace(), primaryId,
                                            secondaryId, writeMode, format,
                                            AfterRun(finished, [this] { view_.UpdateNotes(); }));
  });
}

void WorkspaceCommandsController::OnSnapshotScopedSavePickFiles(const QString& baseSnapshotId,
                                                                bool full) {
  OnSnapshotScopedSavePick(baseSnapshotId, full, false);
}

void WorkspaceCommandsController::OnSnapshotScopedSavePickFolders(const QString& baseSnapshotId,
                                                                  bool full) {
  OnSnapshotScopedSavePick(baseSnapshotId, full, true);
}

void WorkspaceCommandsController::OnSnapshotScopedSavePick(const QString& baseSnapshotId, bool full,
                                                           bool folders) {
  const QString workspace = Workspace();
  const QString space = NormalizeSpace(CurrentSpace());
  QWidget* owner = Owner();
  if (workspace.isEmpty() || !QFileInfo(workspace).isDir() || !WorkspaceLooksInitialized(workspace)) {
    ActionUi::Inform(owner, QStringLiteral("Not initialized"),
                     QStringLiteral("Select an initialized working folder first."),
                     workspace.isEmpty() ? QStringLiteral("Use File -> Open Folder...")
                                         : QStringLiteral("Working folder:\n") + workspace,
                     MessageWindowIcon::Warning);
    return;
  }
  if (baseSnapshotId.trimmed().isEmpty()) {
    ActionUi::Inform(owner, QStringLiteral("No base snapshot"), QStringLiteral("Select a base snapshot first."),
                     QStringLiteral("Tip: Right-click a snapshot item."), MessageWindowIcon::Info);
    return;
  }
  const QString what = folders ? QStringLiteral("Folders") : QStringLiteral("Files");
  const QString title = (full ? QStringLiteral("Scoped Save (Full scan) - Pick ")
                              : QStringLiteral("Scoped Save - Pick ")) + what;
  QStringList picked;
  try {
    picked = (folders ? pickers_.PickFolders : pickers_.PickFiles)(owner, title, workspace);
  } catch (...) {
    ActionUi::Inform(owner, folders ? QStringLiteral("Folder picker failed") : QStringLiteral("File picker failed"),
                     folders ? QStringLiteral("Failed to open folder picker.")
                             : QStringLiteral("Failed to open file picker."),
                     ActionUi::ErrorMessageText(std::current_exception()), MessageWindowIcon::Error);
    return;
  }
  if (picked.isEmpty()) return;
  QStringList relative;
  QString error;
  if (!TryConvertToWorkspaceRelativePaths(workspace, picked, relative, error)) {
    ActionUi::Inform(owner, QStringLiteral("Invalid selection"),
                     folders ? QStringLiteral("Selected folder(s) must be inside the working folder.")
                             : QStringLiteral("Selected file(s) must be inside the working folder."),
                     error, MessageWindowIcon::Error);
    return;
  }
  std::vector<WorkspaceSaveAction::ScopedPath> items;
  for (const QString& path : relative) items.push_back({path, folders});
  RunBusy(QStringLiteral("Scoped save failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceSave->TrySaveScoped(view_.View, workspace, space, baseSnapshotId, items, full,
                                          AfterRun(finished, [this] { view_.ReloadSnapshots(true); }));
  });
}

void WorkspaceCommandsController::OnFilesScopedSave(
    const QString& workspace, const QString& space, const QString& baseSnapshotId,
    const std::vector<WorkspaceSaveAction::ScopedPath>& items, bool full) {
  RunBusy(QStringLiteral("Scoped save failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceSave->TrySaveScoped(view_.View, workspace.trimmed(), NormalizeSpace(space),
                                          baseSnapshotId, items, full,
                                          AfterRun(finished, [this] { view_.ReloadSnapshots(true); }));
  });
}

}  // namespace kovra::gui
