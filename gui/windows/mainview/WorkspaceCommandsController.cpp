/*
 * Carries out the main view's menu and card commands on the working folder. A command takes the
 * folder, space and snapshot from the state and the view, then either asks the view for a window
 * or starts an action through RunBusy, inside the view's exclusive run. Such an action gets a
 * callback from AfterRun, which reports the run as finished and, on success, refreshes the part of
 * the view the command changed. Opening a folder works through the shared state instead, whose
 * change makes the view reload.
 */
#include "gui/windows/mainview/WorkspaceCommandsController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "core/common/AsciiText.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/read/recents/RecentsService.h"

namespace kovra::gui {

namespace {

// Caps the rejected paths named in the error text: of 60, the first 50 are listed and a truncation
// line follows.
constexpr int kMaxListedInvalidPicks = 50;

// A space or id from the list must be one path component before it becomes part of a path.
bool IsSinglePathComponent(const QString& name) {
  // With these names refused, an id such as "../x" cannot lead the note's path out of its snapshot
  // folder. A null character is refused because system calls would end the path there.
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

// A blank name means "main"; any other is trimmed, so " dev " becomes "dev".
QString NormalizeSpace(const QString& space) {
  return space.trimmed().isEmpty() ? QStringLiteral("main") : space.trimmed();
}

// Stops at one character so that "/" stays the root: "/a/b//" becomes "/a/b", while "//" becomes
// "/".
QString WithoutTrailingSeparators(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

// Absolute, with "." and ".." segments and repeated separators resolved on the text alone (links
// are not followed), as the user picked it.
QString FullPath(const QString& path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); }

// True for the repository folder itself and for what lies in it, in any letter case. ".kovra/" has
// 7 characters, so ".KOVRA/x" matches, while ".kovra2" does not. Only the start of the path is
// looked at, so "sub/.kovra" is not matched.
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

// Trimmed on each call, so a blank path in the state reads as empty, which the commands treat as
// no folder chosen.
QString WorkspaceCommandsController::Workspace() const { return state_.WorkspacePath().trimmed(); }

// The chooser's hook may be unset, and an empty choice falls back to the state's space. The name
// is returned as it stands, without the "main" default that NormalizeSpace adds.
QString WorkspaceCommandsController::CurrentSpace() const {
  const QString chosen = view_.ChosenSpace ? view_.ChosenSpace() : QString();
  return chosen.isEmpty() ? state_.SpaceName() : chosen;
}

QWidget* WorkspaceCommandsController::Owner() const { return view_.GetOwner(); }

QString WorkspaceCommandsController::PrimaryId() const {
  const SnapshotListItem* primary = view_.Primary();
  return primary ? QString::fromStdString(primary->SnapshotId()) : QString();
}

// A card brings its own space, which need not be the chosen one; without a card the target is the
// primary snapshot in the current space, with an empty id when there is no primary. Id and space
// are copied out as text, so a command that uses the target keeps no pointer to a list item.
WorkspaceCommandsController::Target WorkspaceCommandsController::TargetOf(const SnapshotListItem* snapshot) const {
  if (snapshot == nullptr) return {PrimaryId(), CurrentSpace()};
  return {QString::fromStdString(snapshot->SnapshotId()), QString::fromStdString(snapshot->Space())};
}

// Shows what is thrown before RunBusyExclusive returns; an action that ends later reports through
// its completion callback instead. Several callers pass a lambda that captures their parameters
// and locals by reference, so work has to be called before RunBusyExclusive returns, not stored
// for later.
void WorkspaceCommandsController::RunBusy(const QString& failureTitle,
                                          const ExclusiveCommandRunner::Work& work) {
  try {
    view_.RunBusyExclusive(work);
  } catch (...) {
    UserMessages::Inform(Owner(), failureTitle, UserMessages::ErrorMessageText(std::current_exception()),
                         UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

// Builds the callback an action calls at its end. The run is reported as finished first, whether
// or not the command succeeded or the view still exists, so a refresh starts after the exclusive
// run is over. onSuccess may be empty, for commands that leave nothing to refresh. The handlers
// passed in capture the controller while only the view is checked, so the controller must live as
// long as the view.
ActionDone WorkspaceCommandsController::AfterRun(const ExclusiveCommandRunner::Finished& finished,
                                                 std::function<void()> onSuccess) const {
  // The view may have gone while the command ran; the handlers below then have nothing to update.
  return [view = QPointer<QWidget>(view_.View), finished, onSuccess = std::move(onSuccess)](bool succeeded) {
    finished();
    if (succeeded && view && onSuccess) onSuccess();
  };
}

bool WorkspaceCommandsController::WorkspaceLooksInitialized(const QString& workspace) {
  return !workspace.trimmed().isEmpty() && UserMessages::WorkspaceLooksInitialized(workspace);
}

// On false the user has already been told why, so callers simply return. With no folder chosen the
// message asks for one, since there is no path to name.
bool WorkspaceCommandsController::RequireInitializedWorkspace(QWidget* owner) {
  const QString workspace = Workspace();
  if (WorkspaceLooksInitialized(workspace)) return true;
  if (workspace.isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("Not initialized"),
                         QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found."),
                         QStringLiteral("Select a working folder first."), MessageWindowIcon::Warning);
  } else {
    UserMessages::InformNotInitialized(owner, workspace);
  }
  return false;
}

void WorkspaceCommandsController::ShowWindowUnavailable(const QString& title) {
  UserMessages::Inform(Owner(), title, QStringLiteral("This window is not available in this version yet."),
                       QStringLiteral("Working folder:\n") + Workspace(), MessageWindowIcon::Info);
}

// Lets the user pick the repository folder itself: "/home/u/proj/.kovra/" gives "/home/u/proj".
// Any other path comes back unchanged, trailing separators included.
QString WorkspaceCommandsController::NormalizePickedWorkspace(const QString& path) {
  const QString trimmed = WithoutTrailingSeparators(path);
  const QString last = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
  if (!AsciiText::EqualsIgnoreCase(last.toStdString(), ".kovra")) return path;
  const QString parent = QDir::cleanPath(QFileInfo(trimmed).absolutePath());
  return parent.isEmpty() ? path : parent;
}

// All or nothing: one rejected pick fails the whole call, leaves relativePaths empty and puts the
// rejected full paths in error. Blank picks are skipped, and a path picked twice is kept once, in
// the order of the picks.
bool WorkspaceCommandsController::TryConvertToWorkspaceRelativePaths(const QString& workspace,
                                                                     const QStringList& picked,
                                                                     QStringList& relativePaths,
                                                                     QString& error) {
  relativePaths.clear();
  error.clear();
  const QString root = WithoutTrailingSeparators(FullPath(workspace));
  // The closing separator keeps a sibling out: "/w/proj2/a" does not start with "/w/proj/". It is
  // also cut off with the prefix, so "/w/proj/src/a.cpp" becomes "src/a.cpp". A root of "/"
  // already ends in one and gets no second.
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
    // The working folder itself and its repository lie inside the root but cannot be scoped items,
    // so they are rejected like paths from outside.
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
  // Reached when nothing was rejected but nothing was left either, as when each pick was blank.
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
    UserMessages::Inform(owner, QStringLiteral("Folder picker failed"),
                         QStringLiteral("Failed to open folder picker."),
                         UserMessages::ErrorMessageText(std::current_exception()), MessageWindowIcon::Error);
    return;
  }
  if (!picked || picked->isEmpty()) return;
  // Refused before the state is touched, so the working folder stays what it was.
  if (QDir(*picked).isRoot()) {
    UserMessages::Inform(owner, QStringLiteral("Selecting a drive root is not supported"),
                         QStringLiteral("Cannot use a drive root as a workspace. Please select or create a "
                                    "folder within the drive."),
                     QStringLiteral("The folder %1 is the root of the file system.").arg(*picked),
                     MessageWindowIcon::Error);
    return;
  }
  OnOpenWorkspacePath(*picked, true, true);
}

// Makes a folder the working folder, for the menu and for other callers with a path. A blank path
// ends the call silently and a missing folder with a message, both before the state or the recents
// change.
void WorkspaceCommandsController::OnOpenWorkspacePath(const QString& path, bool addToRecents,
                                                      bool warnIfNotInitialized) {
  QWidget* owner = Owner();
  try {
    const QString workspace = NormalizePickedWorkspace(path);
    if (workspace.trimmed().isEmpty()) return;
    if (!QFileInfo(workspace).isDir()) {
      UserMessages::Inform(owner, QStringLiteral("Folder not found"),
                           QStringLiteral("The selected folder does not exist."),
                           QStringLiteral("Folder:\n") + workspace, MessageWindowIcon::Warning);
      return;
    }
    // Has to be worked out before SetWorkspacePath, after which the two paths would match. Opening
    // the same folder again brings no change from the state, so the reload further down is asked
    // for directly.
    const bool same = Workspace() == workspace.trimmed();
    // Raises the state's change at once when the folder differs: the view then reloads.
    state_.SetWorkspacePath(workspace);
    if (addToRecents) {
      RecentsService::Load();
      RecentsService::Touch(workspace.toStdString(), RecentsService::kMaxStored);
      RecentsService::Save();
    }
    if (same) view_.ReloadAll(false);
    // A notice only: the folder is already the working folder by now and stays so. Without an
    // owner window no warning is shown.
    if (warnIfNotInitialized && owner != nullptr && !WorkspaceLooksInitialized(workspace)) {
      UserMessages::Inform(owner, QStringLiteral("Not initialized"),
                           QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found "
                                      "in the selected folder."),
                       QStringLiteral("Selected folder:\n") + workspace +
                           QStringLiteral("\n\nYou can initialize this folder later."),
                       MessageWindowIcon::Warning);
    }
    // Comes last, once the state holds the new folder, and is skipped when the same folder was
    // opened again. The hook may be unset.
    if (!same && view_.OnWorkspaceOpened) view_.OnWorkspaceOpened(workspace);
  } catch (...) {
    UserMessages::Inform(owner, QStringLiteral("Open folder failed"),
                         QStringLiteral("Failed to open the selected folder."),
                         UserMessages::ErrorMessageText(std::current_exception()), MessageWindowIcon::Error);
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
    // With no folder, no primary snapshot or a blank id there is no note to look for, so the
    // command does nothing.
    if (workspace.isEmpty() || primary == nullptr || AsciiText::IsBlank(primary->SnapshotId())) return;
    // The note of the chosen space, as the Notes tab shows it.
    const QString space = NormalizeSpace(CurrentSpace());
    const QString id = QString::fromStdString(primary->SnapshotId());
    // Tested after the space has been normalized, so the check covers the very text that goes into
    // the path.
    if (!IsSinglePathComponent(id) || !IsSinglePathComponent(space)) return;
    // Space "main" and id "s1" give ".kovra/snapshots/main/s1/note.md" under the working folder.
    // The two-argument arg fills both places in one pass, so a "%2" within a space name is not
    // replaced by the id.
    const QString note =
        QDir(workspace).filePath(QStringLiteral(".kovra/snapshots/%1/%2/note.md").arg(space, id));
    // A snapshot without a note opens nothing and shows no message.
    if (QFileInfo(note).isFile()) DesktopOpener::TryOpen(note);
  } catch (...) {
    // Opening the note is a convenience: a failure leaves everything as it was.
  }
}

// Success reloads the spaces as well as the snapshots, since a newly initialized folder has both
// to show.
void WorkspaceCommandsController::OnMenuWorkspaceInitialize() {
  RunBusy(QStringLiteral("Initialize failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceInit->TryInitialize(view_.View, Workspace(), AfterRun(finished, [this] {
                                            view_.UpdateWorkingFolderText();
                                            view_.ReloadAll(true);
                                          }));
  });
}

// The false asks for a save without a full scan; OnMenuWorkspaceSaveFull passes true and is
// otherwise the same. On success the list is reloaded with the newest snapshot selected.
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

// Works on the primary snapshot; when there is none, the empty id is passed on and the action has
// to deal with it. No success handler is given, so the view is not refreshed.
void WorkspaceCommandsController::OnMenuWorkspaceExtract() {
  RunBusy(QStringLiteral("Extract failed"), [this](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceExtract->TryExtract(view_.View, Workspace(), CurrentSpace(), PrimaryId(),
                                          AfterRun(finished));
  });
}

// The target is settled before the exclusive run begins, so the command keeps to the snapshot it
// was called for. A null snapshot means the primary one.
void WorkspaceCommandsController::OnMenuWorkspaceVerify(const SnapshotListItem* snapshot) {
  const Target target = TargetOf(snapshot);
  RunBusy(QStringLiteral("Verify failed"), [this, target](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceVerify->TryVerify(view_.View, Workspace(), target.Space, target.Id, AfterRun(finished));
  });
}

void WorkspaceCommandsController::OnSnapshotRestore(const SnapshotListItem* snapshot) {
  const Target target = TargetOf(snapshot);
  RunBusy(QStringLiteral("Restore failed"), [this, target](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceRestore->TryRestore(view_.View, Workspace(), target.Space, target.Id, AfterRun(finished));
  });
}

// The reload selects the newest snapshot, because a deleted one can no longer be selected again by
// its id.
void WorkspaceCommandsController::OnSnapshotDelete(const SnapshotListItem* snapshot) {
  const Target target = TargetOf(snapshot);
  RunBusy(QStringLiteral("Delete failed"), [this, target](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceDelete->TryDelete(view_.View, Workspace(), target.Space, target.Id,
                                        AfterRun(finished, [this] { view_.ReloadSnapshots(true); }));
  });
}

void WorkspaceCommandsController::OnMenuEditSpace() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  view_.RequestWindow({.Kind = MainViewWindowRequest::Window::Spaces, .Owner = owner, .Workspace = Workspace()});
  // With an owner the request returns once the window has closed, so this reload picks up the
  // spaces as they were left there. Passing false keeps the selected snapshots selected where they
  // are still listed.
  view_.ReloadAll(false);
}

void WorkspaceCommandsController::OnMenuWorkspaceActivity() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  view_.RequestWindow({.Kind = MainViewWindowRequest::Window::Activity, .Owner = owner, .Workspace = Workspace()});
}

void WorkspaceCommandsController::OnMenuWorkspaceGC() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  view_.RequestWindow({.Kind = MainViewWindowRequest::Window::Gc, .Owner = owner, .Workspace = Workspace()});
}

void WorkspaceCommandsController::OnMenuWorkspaceConfig() {
  // The action reports a missing, uninitialized or unreadable workspace itself.
  const std::optional<WorkspaceConfigAction::ConfigValues> values =
      actions_.WorkspaceConfig->TryReadEffective(view_.View, Workspace());
  if (!values) return;
  view_.RequestWindow(
      {.Kind = MainViewWindowRequest::Window::Config, .Owner = Owner(), .Workspace = Workspace(), .Config = values});
}

// The chosen space goes along so that the window can start from it; it is not given the "main"
// default here.
void WorkspaceCommandsController::OnMenuWorkspaceRepair() {
  QWidget* owner = Owner();
  if (!RequireInitializedWorkspace(owner)) return;
  view_.RequestWindow({.Kind = MainViewWindowRequest::Window::Repair,
                       .Owner = owner,
                       .Workspace = Workspace(),
                       .Space = CurrentSpace()});
}

// The callback holds a copy of the reload hook and not the controller, so it does not depend on
// the controller's lifetime. It reloads on every close, whether or not a fuse was made.
void WorkspaceCommandsController::OnSnapshotFuse() {
  // A fuse adds a snapshot: once the window has closed the list shows the newest one.
  view_.RequestWindow({.Kind = MainViewWindowRequest::Window::Fuse,
                       .Owner = Owner(),
                       .Closed = [reload = view_.ReloadSnapshots] { reload(true); }});
}

// Compares the selected snapshots, or starts from the given card when that card is not one of
// them. With A and B selected, a call for B compares A and B, while a call for C builds the
// request from C alone. A null card means the selection. Cards are matched by id, not by pointer.
void WorkspaceCommandsController::OnSnapshotDiff(const SnapshotListItem* card) {
  const auto inSelection = [this, card] {
    for (const SnapshotListItem* selected : {view_.Primary(), view_.Secondary()}) {
      if (selected != nullptr && selected->SnapshotId() == card->SnapshotId()) return true;
    }
    return false;
  };
  // The null test must come first, because inSelection reads the card's id.
  const bool cardAlone = card != nullptr && !inSelection();
  RunBusy(QStringLiteral("Diff failed"), [this, card, cardAlone](const ExclusiveCommandRunner::Finished& finished) {
    // The view keeps at most two snapshots selected: the primary one and the secondary one.
    const WorkspaceDiffAction::Selection selection =
        cardAlone ? WorkspaceDiffAction::BuildRequest(Workspace(), CurrentSpace(), {card}, card)
                  : WorkspaceDiffAction::BuildRequest(Workspace(), CurrentSpace(),
                                                      {view_.Primary(), view_.Secondary()}, view_.Primary());
    // Without a request the selection carries the reason and the icon to show, and no window is
    // asked for.
    if (!selection.Request) {
      UserMessages::Inform(Owner(), QStringLiteral("Diff"), selection.Refusal, WorkspaceDiffAction::kSelectionHelp,
                           selection.RefusalIcon);
    } else {
      view_.RequestWindow({.Kind = MainViewWindowRequest::Window::Diff, .Owner = Owner(), .Diff = selection.Request});
    }
    // Called directly, as no action is left running. With an owner the window has closed by now,
    // so the exclusive run lasts as long as the window is open.
    finished();
  });
}

// Falls back in steps: the preferred space, then the current one when that is blank, then "main"
// when both are.
QString WorkspaceCommandsController::NormalizedSpace(const QString& preferred) const {
  return NormalizeSpace(preferred.trimmed().isEmpty() ? CurrentSpace() : preferred);
}

void WorkspaceCommandsController::OnSnapshotRepairEstimate(const QString& snapshotId,
                                                           const QString& space) {
  RunBusy(QStringLiteral("Repair estimate failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    // This action reports a preview instead of a success flag, so its callback is wrapped: a
    // preview counts as success, none as failure. The callback holds done by value, because it may
    // be called after this handler has returned.
    const ActionDone done = AfterRun(finished);
    actions_.WorkspaceRepair->TryEstimateWithConfirmation(
        view_.View, Workspace(), NormalizedSpace(space), snapshotId,
        [done](const std::optional<RepairEstimatePreview>& preview) { done(preview.has_value()); });
  });
}

// Success refreshes the working folder text; the snapshot list is not reloaded.
void WorkspaceCommandsController::OnSnapshotRepairPrepare(const QString& snapshotId,
                                                          const QString& space) {
  RunBusy(QStringLiteral("Repair prepare failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceRepair->TryPrepareWithConfirmation(
        view_.View, Workspace(), NormalizedSpace(space), snapshotId,
        AfterRun(finished, [this] { view_.UpdateWorkingFolderText(); }));
  });
}

// Needs both roles: the note is written for the primary snapshot by comparing it with the
// secondary, so swapping them would change which snapshot receives it. Success refreshes the notes
// and leaves the list as it is.
void WorkspaceCommandsController::OnSnapshotAutonote(const QString& writeMode, const QString& format) {
  const SnapshotListItem* primary = view_.Primary();
  const SnapshotListItem* secondary = view_.Secondary();
  if (primary == nullptr || secondary == nullptr) {
    UserMessages::Inform(Owner(), QStringLiteral("AutoNote"), QStringLiteral("Select two snapshots first."),
                         QStringLiteral("Primary receives the note. Secondary is used as the "
                                    "comparison source."),
                     MessageWindowIcon::Warning);
    return;
  }
  // Both ids are copied before the run starts, so the action does not rely on the list items
  // staying in place.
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

// Shared by the file and the folder command. It checks the workspace and the base snapshot before
// a picker opens, turns the picks into relative paths, and starts the save when all of them are
// valid.
void WorkspaceCommandsController::OnSnapshotScopedSavePick(const QString& baseSnapshotId, bool full,
                                                           bool folders) {
  // Folder and space are read once, before the picker opens, so the picks are checked against the
  // same folder that is then saved, even if the state changes in between.
  const QString workspace = Workspace();
  const QString space = NormalizeSpace(CurrentSpace());
  QWidget* owner = Owner();
  if (workspace.isEmpty() || !QFileInfo(workspace).isDir() || !WorkspaceLooksInitialized(workspace)) {
    UserMessages::Inform(owner, QStringLiteral("Not initialized"),
                         QStringLiteral("Select an initialized working folder first."),
                         workspace.isEmpty() ? QStringLiteral("Use File -> Open Folder...")
                                         : QStringLiteral("Working folder:\n") + workspace,
                     MessageWindowIcon::Warning);
    return;
  }
  if (baseSnapshotId.trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("No base snapshot"), QStringLiteral("Select a base snapshot first."),
                         QStringLiteral("Tip: Right-click a snapshot item."), MessageWindowIcon::Info);
    return;
  }
  const QString what = folders ? QStringLiteral("Folders") : QStringLiteral("Files");
  const QString title = (full ? QStringLiteral("Scoped Save (Full scan) - Pick ")
                              : QStringLiteral("Scoped Save - Pick ")) + what;
  QStringList picked;
  try {
    // Both pickers take the same arguments, so the flag merely chooses which one is called; the
    // working folder is passed along as the place to start.
    picked = (folders ? pickers_.PickFolders : pickers_.PickFiles)(owner, title, workspace);
  } catch (...) {
    UserMessages::Inform(owner, folders ? QStringLiteral("Folder picker failed") : QStringLiteral("File picker failed"),
                         folders ? QStringLiteral("Failed to open folder picker.")
                             : QStringLiteral("Failed to open file picker."),
                     UserMessages::ErrorMessageText(std::current_exception()), MessageWindowIcon::Error);
    return;
  }
  // An empty list means nothing was picked, so the command ends without a message.
  if (picked.isEmpty()) return;
  QStringList relative;
  QString error;
  if (!TryConvertToWorkspaceRelativePaths(workspace, picked, relative, error)) {
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"),
                         folders ? QStringLiteral("Selected folder(s) must be inside the working folder.")
                             : QStringLiteral("Selected file(s) must be inside the working folder."),
                     error, MessageWindowIcon::Error);
    return;
  }
  std::vector<WorkspaceSaveAction::ScopedPath> items;
  // One picker yields one kind of item, so all paths share the flag: "src" from the folder picker
  // becomes {"src", true}.
  for (const QString& path : relative) items.push_back({path, folders});
  RunBusy(QStringLiteral("Scoped save failed"), [&](const ExclusiveCommandRunner::Finished& finished) {
    actions_.WorkspaceSave->TrySaveScoped(view_.View, workspace, space, baseSnapshotId, items, full,
                                          AfterRun(finished, [this] { view_.ReloadSnapshots(true); }));
  });
}

// Saves a ready list of items with no picker and no checks of its own. Folder and space come from
// the caller, not from the current state, so the save goes to the place the items were listed for;
// the folder is just trimmed and a blank space becomes "main".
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
