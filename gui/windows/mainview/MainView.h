#pragma once

#include <QItemSelection>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "gui/kit/filestab/FilesTabComparisonRequest.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "gui/windows/mainview/ExclusiveCommandRunner.h"
#include "gui/windows/mainview/MainViewComposition.h"
#include "gui/windows/mainview/MainViewWindowRequest.h"
#include "gui/windows/mainview/WorkspacePickers.h"
#include "gui/kit/theme/AppThemeMode.h"

class QAbstractAnimation;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTabWidget;
class QTreeView;

namespace kovra::gui {

class AutosaveStrip;
class FilesTabPresenter;
class SnapshotJumpController;
struct OpenRequest;
struct ScopedSaveRequest;
class MainViewReloader;
class NotesPresenter;
class SideNavigation;
class SnapshotDetailsPane;
class SnapshotListModel;
class SnapshotSelectionCoordinator;
class VectorIconButton;
class WorkspaceCommandsController;

// The main screen: menus, the working-folder bar, the side navigation, the space chooser with the
// place of the autosave strip and the snapshot list on the left, and the detail pane (Overview,
// Files, Notes) on the right. Every service and action comes from the composition; the view
// follows the process-wide working folder and space of the state service (reloading spaces and
// snapshots when the folder changes, only the snapshots when the space does) and hands every
// command to its WorkspaceCommandsController, whose `kovra` runs go through one exclusive runner:
// one command at a time, with the controls that start commands off meanwhile and every other
// control of the view working.
// Repository reads run on the thread pool; their results are applied on the UI thread, the
// latest request winning. No exception leaves a handler: failures become message dialogs. UI
// thread only.
class MainView : public QWidget {
  Q_OBJECT

 public:
  // Throws ArgumentError naming "composition" when a member of the composition is missing.
  explicit MainView(const MainViewComposition& composition,
                    WorkspacePickers pickers = WorkspacePickers::System(), QWidget* parent = nullptr);
  ~MainView() override;

  // Starts `work` unless another command of this view runs (then it is dropped at once); the
  // command lasts until `work` calls the `finished` it was handed. Meanwhile the controls that
  // start commands are off; with showBusy the busy overlay dims the view and the keyboard focus
  // returns where it was when the command ends. An error of `work` reaches the caller after the
  // view is usable again. False when the work was dropped.
  bool RunExclusive(const ExclusiveCommandRunner::Work& work, bool showBusy = true);
  bool IsCommandRunning() const;

  void ReloadAll(bool selectLatest);
  void ReloadSnapshots(bool selectLatest);
  // The header texts of the working folder.
  void UpdateWorkingFolderText();
  // The workspace toast for a freshly opened folder.
  void FitWorkspaceOverlay();
  void ShowWorkspaceOverlay(const QString& path);
  // The primary and secondary selected snapshots (null when none).
  const SnapshotListItem* PrimarySnapshot() const;
  const SnapshotListItem* SecondarySnapshot() const;
  // Selects exactly the snapshot at `index` and scrolls to it; an index outside the list does
  // nothing.
  void JumpToSnapshotIndex(int index);
  WorkspaceCommandsController& Controller() { return *controller_; }
  AutosaveStrip& Autosave() { return *autosaveStrip_; }

  // The first recent working folder that still exists (trimmed), none when there is none. The
  // recent list is read from disk by the first call only.
  std::optional<QString> TryGetFirstExistingRecent();

  // Toast texts: the last folder name, and a path cut in its middle to at most maxLength
  // characters.
  static QString GetWorkspaceOverlayDisplayName(const QString& path);
  static QString ShortenPathForOverlay(const QString& path, int maxLength);

 signals:
  // A command of the view needs a window (see MainViewWindowRequest).
  void WindowRequested(const MainViewWindowRequest& request);
  // A snapshot load has been applied to the list.
  void SnapshotsLoaded();
  // The Overview shows the database's figures for the current primary snapshot.
  void OverviewRefreshed();
  // The Notes tab shows the result of its latest load.
  void NoteShown();
  // A Files tab of the view, or of a fuse window it opened, asks to compare an entry of its
  // snapshot with the working folder; the owner of the view serves it.
  void ComparisonRequested(const kovra::gui::FilesTabComparisonRequest& request);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void InitializeComponent();
  QMenuBar* BuildMenuBar();
  QWidget* BuildWorkingFolderBar();
  QWidget* BuildSideNavigation();
  QWidget* BuildLeftColumn();
  QWidget* BuildDetailPane();
  QMenu* BuildSnapshotMenu();
  QAction* AddMenuItem(QMenu* menu, const QString& text, void (MainView::*handler)(),
                       const QString& toolTip = QString());

  // Runs a handler's work, turning anything it throws into an error message.
  void Guarded(const char* what, const std::function<void()>& work);
  QWidget* GetOwnerWindow() const;
  void OnStateChanged();
  void ClearUiForWorkspaceChange();
  void RunStartupOpenFlow();
  void OnPaneToggleClick();
  bool TryFocusSelectedTabHeader();

  void OnSpaceSelectionChanged();
  // The state's space becomes the one the chooser shows (`name`; `record`: a choice of the user,
  // kept in the state's history); the caller loads its snapshots.
  void FollowChosenSpace(const QString& name, bool record);
  void OnSnapshotSelectionChanged(const QItemSelection& selected);
  void OnDetailTabsSelectionChanged();
  void UpdateOverviewFromPrimary();
  bool IsNotesTabActive() const;
  void UpdateNotesFromPrimary();
  void ClearNotes();
  void UpdateFilesFromPrimaryIfVisible();
  void CreateFilesTabAndJumpBox();
  // The Files tab's requests, done for the snapshot the tab shows.
  void OnFilesOpen(const QList<OpenRequest>& items);
  void OnFilesRestore(const QList<OpenRequest>& items);
  void OnFilesValidate(const QList<OpenRequest>& items);
  void OnFilesScopedSave(const ScopedSaveRequest& request);

  // Command handlers of menus, side navigation and the snapshot menu.
  void OnMenuOpenFolder();
  void OnWorkspaceOpen();
  void OnMenuOpenRecentSubmenuOpened();
  void OnMenuClearRecent();
  void OnMenuRefresh();
  void OnMenuExit();
  void OnMenuWorkspaceInitialize();
  void OnMenuWorkspaceSave();
  void OnMenuWorkspaceSaveFull();
  void OnMenuWorkspaceExtract();
  void OnMenuEditSpace();
  void OnMenuWorkspaceVerify();
  void OnSnapshotDiff();
  void OnMenuWorkspaceRepair();
  void OnMenuWorkspaceActivity();
  void OnSnapshotFuse();
  void OnSnapshotDelete();
  void OnSnapshotRestore();
  void OnMenuWorkspaceConfig();
  void OnMenuWorkspaceGC();
  void OnMenuThemeSystem();
  void OnMenuThemeDark();
  void OnMenuThemeLight();
  void OnSnapshotRepairEstimate();
  void OnSnapshotRepairPrepare();
  void OnSnapshotAutonoteStandardAppend();
  void OnSnapshotAutonoteStandardReplace();
  void OnSnapshotAutonoteStandardOverwrite();
  void OnSnapshotAutonoteDetailAppend();
  void OnSnapshotAutonoteDetailReplace();
  void OnSnapshotAutonoteDetailOverwrite();
  void OnSnapshotScopedSaveFiles();
  void OnSnapshotScopedSaveFilesFull();
  void OnSnapshotScopedSaveFolders();
  void OnSnapshotScopedSaveFoldersFull();
  void OnSnapshotCleanup();
  void OnNoteOpen();
  void ApplyThemeChoice(AppThemeMode mode);
  void UpdateThemeMenuChecks(AppThemeMode mode);
  // The snapshot of the card the snapshot menu was opened on (a copy: a reload while the menu is
  // open does not change it), else the primary snapshot.
  const SnapshotListItem* SnapshotForCardMenu() const;
  // The snapshot menu's own verify, diff, restore and delete: they act on that card.
  void OnCardVerify();
  void OnCardDiff();
  void OnCardRestore();
  void OnCardDelete();
  void RunSnapshotAutonote(const QString& format, const QString& mode);

  MainViewServices services_;
  MainViewActions actions_;

  // Named controls (their object names are these names without the trailing underscore, capital
  // first, as the tests find them).
  QMenu* menuOpenRecent_ = nullptr;
  QAction* menuThemeSystem_ = nullptr;
  QAction* menuThemeDark_ = nullptr;
  QAction* menuThemeLight_ = nullptr;
  QLabel* workingFolderPathText_ = nullptr;
  QLabel* workingFolderStateText_ = nullptr;
  SideNavigation* sideNavigation_ = nullptr;
  QComboBox* spaceCombo_ = nullptr;
  QWidget* autosaveStripHost_ = nullptr;
  AutosaveStrip* autosaveStrip_ = nullptr;
  QLineEdit* snapshotJumpBox_ = nullptr;
  QListView* snapshotList_ = nullptr;
  // Says why the list is empty when the repository could not be read.
  QLabel* snapshotListProblem_ = nullptr;
  SnapshotDetailsPane* details_ = nullptr;
  QFrame* workspaceOverlay_ = nullptr;
  QLabel* workspaceOverlayNameText_ = nullptr;
  QLabel* workspaceOverlayPathText_ = nullptr;
  QFrame* busyOverlay_ = nullptr;
  QMenu* snapshotMenu_ = nullptr;

  SnapshotListModel* snapshotModel_ = nullptr;
  std::unique_ptr<SnapshotSelectionCoordinator> selection_;
  NotesPresenter* notes_ = nullptr;
  FilesTabPresenter* files_ = nullptr;
  SnapshotJumpController* jump_ = nullptr;
  // The list the jump box searches: a new object for every load of the snapshot list.
  std::shared_ptr<const std::vector<SnapshotListItem>> listedSnapshots_;
  MainViewReloader* reloader_ = nullptr;
  ExclusiveCommandRunner* exclusive_ = nullptr;
  std::unique_ptr<WorkspaceCommandsController> controller_;
  WorkspacePickers pickers_;

  QString rememberedWorkspace_;
  QString rememberedSpace_;
  bool spaceSelectionSuppressed_ = false;
  bool snapshotSelectionSuppressed_ = false;
  bool attachedOnce_ = false;
  bool recentsLoaded_ = false;
  std::optional<SnapshotListItem> cardMenuSnapshot_;
  QPointer<QAbstractAnimation> overlayAnimation_;
};

}  // namespace kovra::gui
