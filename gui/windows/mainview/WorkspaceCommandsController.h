#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "gui/kit/filestab/FilesTabComparisonRequest.h"
#include "gui/windows/mainview/ExclusiveCommandRunner.h"
#include "gui/windows/mainview/MainViewComposition.h"
#include "gui/windows/mainview/MainViewWindowRequest.h"
#include "gui/windows/mainview/WorkspacePickers.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "gui/read/state/AppStateService.h"

class QDialog;
class QWidget;

namespace kovra::gui {

// Turns each command of the main view into a workspace action, a window request, or a short message when
// the command cannot run, and asks the view to reload what the command changed. It keeps no state
// between commands: every command reads its context (working folder, space, selected snapshots,
// owner window) from the view when it starts. Commands that start `kovra` run through the view's
// busy runner, which drops a command while another one runs (then nothing follows, not even a
// reload); the runner is released and the reload follows when the action reports its outcome.
// Every operation reports its own failures in message dialogs (only when there is an owner
// window) and never throws. UI thread only; an operation returns while its command runs.
class WorkspaceCommandsController {
 public:
  struct ViewHooks {
    QWidget* View = nullptr;
    std::function<QWidget*()> GetOwner;
    std::function<void(const ExclusiveCommandRunner::Work&)> RunBusyExclusive;
    std::function<void(bool selectLatest)> ReloadAll;
    std::function<void(bool selectLatest)> ReloadSnapshots;
    // Hands on a comparison asked for by the Files tab of a window the controller opened.
    std::function<void(const FilesTabComparisonRequest&)> RequestComparison;
    std::function<void()> UpdateNotes;
    std::function<void()> UpdateWorkingFolderText;
    std::function<void(const QString& folder)> OnWorkspaceOpened;
    // The space chosen in the view's space chooser; empty when none.
    std::function<QString()> ChosenSpace;
    std::function<const SnapshotListItem*()> Primary;
    std::function<const SnapshotListItem*()> Secondary;
    // Asks the shell for a window.
    std::function<void(const MainViewWindowRequest&)> RequestWindow;
  };

  WorkspaceCommandsController(ViewHooks view, AppStateService& state, MainViewActions actions,
                              WorkspacePickers pickers);

  void OnMenuOpenFolder();
  // Opens `path` (NormalizePickedWorkspace) as the working folder; with addToRecents it goes to
  // the front of the recent folders. Opening the folder that is open already reloads spaces and
  // snapshots keeping the selection; another folder changes the state (the view reloads) and
  // shows the workspace toast.
  void OnOpenWorkspacePath(const QString& path, bool addToRecents, bool warnIfNotInitialized);
  void OnWorkspaceOpen();
  void OnMenuExit();
  void OnNoteOpen();
  void OnMenuWorkspaceInitialize();
  void OnMenuWorkspaceSave();
  void OnMenuWorkspaceSaveFull();
  void OnMenuWorkspaceExtract();
  // Verify, restore and delete act on `snapshot`, the card whose menu was used, in its own space;
  // without one (menus, side navigation) on the primary snapshot in the chosen space.
  void OnMenuWorkspaceVerify(const SnapshotListItem* snapshot = nullptr);
  void OnSnapshotRestore(const SnapshotListItem* snapshot = nullptr);
  void OnSnapshotDelete(const SnapshotListItem* snapshot = nullptr);
  void OnMenuEditSpace();
  void OnMenuWorkspaceActivity();
  void OnMenuWorkspaceGC();
  void OnMenuWorkspaceConfig();
  void OnMenuWorkspaceRepair();
  void OnSnapshotFuse();
  // The selected snapshots; from the menu of a card outside the selection, that card alone
  // against the working folder.
  void OnSnapshotDiff(const SnapshotListItem* card = nullptr);
  // The snapshot of the card whose menu was used, else the primary one (empty: none selected).
  void OnSnapshotRepairEstimate(const QString& snapshotId, const QString& space);
  void OnSnapshotRepairPrepare(const QString& snapshotId, const QString& space);
  void OnSnapshotAutonote(const QString& writeMode, const QString& format);
  void OnSnapshotScopedSavePickFiles(const QString& baseSnapshotId, bool full);
  void OnSnapshotScopedSavePickFolders(const QString& baseSnapshotId, bool full);
  void OnFilesScopedSave(const QString& workspace, const QString& space,
                         const QString& baseSnapshotId,
                         const std::vector<WorkspaceSaveAction::ScopedPath>& items, bool full);

  // The picked repository folder (a last segment ".kovra" in any ASCII case, trailing "/"
  // ignored) stands for the working folder that holds it; any other path is returned unchanged.
  static QString NormalizePickedWorkspace(const QString& path);
  // The folder `workspace`/.kovra exists (a blank workspace is never initialized).
  static bool WorkspaceLooksInitialized(const QString& workspace);
  // The picked paths as paths relative to the working folder, in order, without repeats (names
  // kept byte-exact, "\" included). Blank picks are skipped. False, with the error text, when a
  // pick lies outside the working folder, is the folder itself or lies in its .kovra (the error
  // then lists the first 50 such full paths, then "...(truncated)"), or when nothing is left
  // ("No valid items were selected.").
  static bool TryConvertToWorkspaceRelativePaths(const QString& workspace, const QStringList& picked,
                                                 QStringList& relativePaths, QString& error);

  // The trimmed working folder of the state.
  QString Workspace() const;
  // The chooser's space, else the state's (untrimmed, as the actions trim it).
  QString CurrentSpace() const;

 private:
  QWidget* Owner() const;
  QString PrimaryId() const;
  // The snapshot a command acts on: `snapshot`'s id and space, else the primary one's id and the
  // current space.
  struct Target {
    QString Id;
    QString Space;
  };
  Target TargetOf(const SnapshotListItem* snapshot) const;
  // `preferred` when not blank, else the current space; trimmed, "main" when blank.
  QString NormalizedSpace(const QString& preferred) const;
  // Runs `work` under the busy runner and reports anything it throws.
  void RunBusy(const QString& failureTitle, const ExclusiveCommandRunner::Work& work);
  // The outcome handler of an action run under the busy runner: releases the runner, then, after
  // a success and while the view is still there, does `onSuccess`.
  ActionDone AfterRun(const ExclusiveCommandRunner::Finished& finished,
                      std::function<void()> onSuccess = {}) const;
  // The working folder is set and holds .kovra; otherwise the "Not initialized" message.
  bool RequireInitializedWorkspace(QWidget* owner);
  // For a window this build does not have yet: says so instead of silently doing nothing.
  void ShowWindowUnavailable(const QString& title);
  void OnSnapshotScopedSavePick(const QString& baseSnapshotId, bool full, bool folders);

  ViewHooks view_;
  AppStateService& state_;
  MainViewActions actions_;
  WorkspacePickers pickers_;
};

}  // namespace kovra::gui
