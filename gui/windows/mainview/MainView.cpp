/*
 * Ties the main view's widgets to the workspace state, the snapshot list and the commands. The
 * constructor builds the widgets, then the helpers that refer to them, and ends with the first
 * load. Afterwards control arrives through the state's Changed signal, the user's picks in the
 * space chooser and snapshot list, and the menu or Files tab commands. Changes and picks lead to
 * the reloader or to the pane updates, which read the primary snapshot; commands go to the
 * controller or run under the exclusive runner. Suppression flags and the remembered workspace and
 * space keep the view's own changes from returning as new requests.
 */
#include "gui/windows/mainview/MainView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/kit/autosavestrip/AutosaveStrip.h"
#include "gui/common/BackgroundRead.h"
#include "gui/kit/controls/SideNavigation.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/filestab/FilesTabPresenter.h"
#include "gui/windows/mainview/ExclusiveCommandRunner.h"
#include "gui/windows/mainview/MainViewReloader.h"
#include "gui/kit/snapshot/NotesPresenter.h"
#include "gui/kit/snapshot/SnapshotDetailsPane.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/windows/mainview/SnapshotSelectionCoordinator.h"
#include "gui/windows/mainview/WorkspaceCommandsController.h"
#include "gui/read/recents/RecentsService.h"
#include "gui/kit/snapshotjump/SnapshotJumpController.h"
#include "gui/kit/theme/AppThemeService.h"

namespace kovra::gui {

namespace {

constexpr int kOverlayPathLength = 76;

// Tests the pointers once at construction, so the handlers below use them without testing again.
// The error names the composition as a whole, not the piece that is absent; a service or action
// added later needs its own term here.
void RequireComposition(const MainViewComposition& c) {
  const MainViewServices& s = c.Services;
  const MainViewActions& a = c.Actions;
  const bool complete =
      s.State && s.Commands && s.Paths && s.IndexService && s.ManifestStore && s.SnapshotNotes &&
      s.AutosaveSettings && a.WorkspaceInit && a.WorkspaceSave && a.WorkspaceAutosave &&
      a.WorkspaceAutonote && a.WorkspaceRepair && a.WorkspaceExtract &&
      a.WorkspaceFuse && a.WorkspaceVerify && a.WorkspaceValidate && a.WorkspaceEditSpace &&
      a.WorkspaceRestore && a.WorkspaceRestorePath && a.WorkspaceDelete && a.WorkspaceConfig &&
      a.WorkspaceGc && a.WorkspaceOpen && a.WorkspaceOpenExtracted && a.WorkspaceDiff;
  if (!complete) throw ArgumentError("The composition is missing a service or an action.", "composition");
}

}  // namespace

MainView::MainView(const MainViewComposition& composition, WorkspacePickers pickers, QWidget* parent)
    : QWidget(parent),
      services_(composition.Services),
      actions_(composition.Actions),
      pickers_(std::move(pickers)) {
  RequireComposition(composition);
  setObjectName(QStringLiteral("MainView"));
  // Everything from here on dereferences the widgets, so they have to exist by the end of this
  // call.
  InitializeComponent();

  selection_ = std::make_unique<SnapshotSelectionCoordinator>(*snapshotList_, *snapshotModel_);
  notes_ = new NotesPresenter(*details_->NotesText(), services_.SnapshotNotes, this);
  connect(notes_, &NotesPresenter::NoteShown, this, &MainView::NoteShown);
  CreateFilesTabAndJumpBox();
  exclusive_ = new ExclusiveCommandRunner(*this, *busyOverlay_, this);
  QList<QPointer<QWidget>> commandControls;
  // The navigation buttons start commands, so they are disabled during a run along with the view's
  // actions.
  for (VectorIconButton* button : sideNavigation_->Buttons()) commandControls << QPointer<QWidget>(button);
  exclusive_->SetCommandControls(commandControls);
  // An unattended save dims nothing and leaves the keyboard focus where the user has it.
  autosaveStrip_ = new AutosaveStrip(
      *services_.State, *services_.AutosaveSettings,
      [action = actions_.WorkspaceAutosave](QWidget* owner, const QString& workspace, const QString& space,
                                            const AutosaveGuiSettings& settings,
                                            const AutosaveStrip::AutosaveDone& done) {
        action->TryAutosave(owner, workspace, space, &settings, done);
      },
      [this](const AutosaveStrip::Work& work) { return RunExclusive(work, false); },
      [this] {
        const QString chosen = spaceCombo_->currentText();
        return chosen.isEmpty() ? services_.State->SpaceName() : chosen;
      });
  autosaveStripHost_->layout()->addWidget(autosaveStrip_);
  // A snapshot made by autosave joins the list; the selection stays.
  connect(autosaveStrip_, &AutosaveStrip::SnapshotCreated, this, [this] { ReloadSnapshots(false); });
  UpdateThemeMenuChecks(AppThemeService::LoadThemeMode());

  connect(spaceCombo_, &QComboBox::currentIndexChanged, this, [this] { OnSpaceSelectionChanged(); });
  // Bound to the selection model the list has now; QAbstractItemView::setModel would install
  // another one and this connection would go silent.
  connect(snapshotList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection&) {
            OnSnapshotSelectionChanged(selected);
          });
  connect(details_->Tabs(), &QTabWidget::currentChanged, this, [this] { OnDetailTabsSelectionChanged(); });

  // The hooks let the reloader drive this view without knowing it. Filling the chooser or the list
  // emits the same signals as a user's pick, so the reloader can raise the two suppression flags
  // around its changes. Designated initialisers have to follow the declaration order of ViewHooks.
  reloader_ = new MainViewReloader(
      *services_.State, services_.IndexService, *spaceCombo_, *snapshotList_, *snapshotModel_,
      *selection_,
      MainViewReloader::ViewHooks{
          .SetSpaceSelectionSuppressed = [this](bool on) { spaceSelectionSuppressed_ = on; },
          .SetSnapshotSelectionSuppressed = [this](bool on) { snapshotSelectionSuppressed_ = on; },
          .SpacesLoaded = [this](const QString& shown) { FollowChosenSpace(shown, false); },
          .ClearOverview = [this] { details_->ClearOverview(); },
          .ClearNotes = [this] { ClearNotes(); },
          .ClearFiles = [this] { files_->Clear(); },
          .UpdateOverview = [this] { UpdateOverviewFromPrimary(); },
          .UpdateNotes = [this] { UpdateNotesFromPrimary(); },
          .UpdateFiles = [this] { UpdateFilesFromPrimaryIfVisible(); },
          .ReadProblem =
              [this](const QString& problem) {
                snapshotListProblem_->setText(problem);
                snapshotListProblem_->setVisible(!problem.isEmpty());
              },
      },
      this);
  connect(reloader_, &MainViewReloader::SnapshotsLoaded, this, &MainView::SnapshotsLoaded);

  // The hooks look up the current selection, space and owner at call time, so a command acts on
  // what is chosen when it asks.
  controller_ = std::make_unique<WorkspaceCommandsController>(
      WorkspaceCommandsController::ViewHooks{
          .View = this,
          .GetOwner = [this] { return GetOwnerWindow(); },
          .RunBusyExclusive = [this](const ExclusiveCommandRunner::Work& work) { RunExclusive(work, true); },
          .ReloadAll = [this](bool selectLatest) { ReloadAll(selectLatest); },
          .ReloadSnapshots = [this](bool selectLatest) { ReloadSnapshots(selectLatest); },
          .RequestComparison = [this](const FilesTabComparisonRequest& request) { emit ComparisonRequested(request); },
          .UpdateNotes = [this] { UpdateNotesFromPrimary(); },
          .UpdateWorkingFolderText = [this] { UpdateWorkingFolderText(); },
          .OnWorkspaceOpened = [this](const QString& folder) { ShowWorkspaceOverlay(folder); },
          .ChosenSpace = [this] { return spaceCombo_->currentText(); },
          .Primary = [this] { return PrimarySnapshot(); },
          .Secondary = [this] { return SecondarySnapshot(); },
          .RequestWindow = [this](const MainViewWindowRequest& request) { emit WindowRequested(request); },
      },
      *services_.State, actions_, pickers_);

  // Changed is raised on the setter's thread: anything else than the UI thread is posted there.
  connect(services_.State.get(), &AppStateService::Changed, this, [this] { OnStateChanged(); },
          Qt::AutoConnection);

  // The baseline OnStateChanged compares with; without it the first signal for an open workspace
  // would look like a switch of folder, clearing the view and loading again.
  rememberedWorkspace_ = services_.State->WorkspacePath().trimmed();
  rememberedSpace_ = services_.State->SpaceName().trimmed();
  autosaveStrip_->LoadAutosaveSettingsForWorkspace(rememberedWorkspace_);
  UpdateWorkingFolderText();
  // Last, because loading calls back into the hooks, which use the panes, the chooser and the
  // Files tab set up above.
  reloader_->ReloadAll(true);
}

MainView::~MainView() {
  // The presenters let go of the controls before the widgets go.
  jump_->Dispose();
  files_->Dispose();
}

void MainView::CreateFilesTabAndJumpBox() {
  files_ = new FilesTabPresenter(
      details_->Tabs(), details_->FilesTab(), details_->FilesTree(), details_->FilesSearchBox(),
      details_->FilesList(), details_->FilesStatus(), details_->FilesListStatus(), services_.ManifestStore, this);
  connect(files_, &FilesTabPresenter::OpenRequested, this, [this](const OpenRequest& item) { OnFilesOpen({item}); });
  connect(files_, &FilesTabPresenter::OpenManyRequested, this, &MainView::OnFilesOpen);
  connect(files_, &FilesTabPresenter::RestoreRequested, this, [this](const OpenRequest& item) { OnFilesRestore({item}); });
  connect(files_, &FilesTabPresenter::RestoreManyRequested, this, &MainView::OnFilesRestore);
  connect(files_, &FilesTabPresenter::ValidateRequested, this, [this](const OpenRequest& item) { OnFilesValidate({item}); });
  connect(files_, &FilesTabPresenter::ValidateManyRequested, this, &MainView::OnFilesValidate);
  connect(files_, &FilesTabPresenter::ScopedSaveRequested, this, &MainView::OnFilesScopedSave);
  connect(files_, &FilesTabPresenter::ComparisonRequested, this, &MainView::ComparisonRequested);

  // Starts as an empty list, not a null pointer, since a jump may ask before the first model
  // reset. Each reset publishes a new vector instead of changing the old one, so a holder of the
  // earlier pointer keeps a consistent list while the view moves on.
  listedSnapshots_ = std::make_shared<const std::vector<SnapshotListItem>>();
  connect(snapshotModel_, &QAbstractItemModel::modelReset, this, [this] {
    listedSnapshots_ = std::make_shared<const std::vector<SnapshotListItem>>(snapshotModel_->Items());
  });
  jump_ = new SnapshotJumpController(
      snapshotJumpBox_, [this] { return listedSnapshots_; },
      [this] {
        const SnapshotListItem* primary = PrimarySnapshot();
        return primary == nullptr ? -1 : snapshotModel_->IndexOfId(primary->SnapshotId());
      },
      [this](int index) { JumpToSnapshotIndex(index); }, this);
}

// Turns an exception into an error dialog that carries `what`, so that it does not escape into
// Qt's event loop. It covers only what is thrown before `work` returns: a command that goes on in
// the background has to report through its own callback. The texts are taken inside the handler,
// where current_exception still refers to the error.
void MainView::Guarded(const char* what, const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    UserMessages::Inform(GetOwnerWindow(), QString::fromUtf8(what),
                         UserMessages::ErrorMessageText(std::current_exception()),
                         UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

// window() gives the view itself when it has no parent window, and the view is not used as an
// owner then; the lookup in UserMessages decides instead.
QWidget* MainView::GetOwnerWindow() const {
  QWidget* top = window();
  if (top != nullptr && top->isWindow() && top != this) return top;
  return UserMessages::GetOwnerWindow(nullptr);
}

// False means another command holds the permit and `work` was not called; the Files handlers below
// ignore the result, so a request made during a run is dropped.
bool MainView::RunExclusive(const ExclusiveCommandRunner::Work& work, bool showBusy) {
  return exclusive_->Run(work, showBusy);
}

bool MainView::IsCommandRunning() const { return exclusive_->IsBusy(); }

void MainView::ReloadAll(bool selectLatest) { reloader_->ReloadAll(selectLatest); }

void MainView::ReloadSnapshots(bool selectLatest) { reloader_->ReloadSnapshots(selectLatest); }

const SnapshotListItem* MainView::PrimarySnapshot() const { return selection_->Primary(); }

const SnapshotListItem* MainView::SecondarySnapshot() const { return selection_->Secondary(); }


// Sorts a change into three cases. Same workspace and space: only the folder text is refreshed.
// Same workspace, other space: the chooser follows and the snapshots load. Other workspace: the
// view is cleared first and then reloaded. The remembered values are trimmed, so they are compared
// with trimmed ones.
void MainView::OnStateChanged() {
  UpdateWorkingFolderText();
  const QString workspace = services_.State->WorkspacePath().trimmed();
  QString space = services_.State->SpaceName().trimmed();
  if (space.isEmpty()) space = QStringLiteral("main");
  if (workspace == rememberedWorkspace_) {
    if (space == rememberedSpace_) return;
    rememberedSpace_ = space;
    if (spaceCombo_->currentText() != space) {
      // Without the flag, setCurrentIndex would enter OnSpaceSelectionChanged, pass the space on
      // as the user's pick and load the list a second time. A space the chooser does not list yet
      // is added first, since findText would give -1 and setCurrentIndex(-1) would leave the
      // chooser blank.
      spaceSelectionSuppressed_ = true;
      if (spaceCombo_->findText(space, Qt::MatchExactly) < 0) spaceCombo_->addItem(space);
      spaceCombo_->setCurrentIndex(spaceCombo_->findText(space, Qt::MatchExactly));
      spaceSelectionSuppressed_ = false;
    }
    reloader_->ReloadSnapshots(true);
    return;
  }
  rememberedWorkspace_ = workspace;
  rememberedSpace_ = space;
  // The new folder's own settings decide whether autosave runs there.
  autosaveStrip_->StopAutosaveTimer(true);
  ClearUiForWorkspaceChange();
  autosaveStrip_->LoadAutosaveSettingsForWorkspace(workspace);
  reloader_->ReloadAll(true);
}

void MainView::ClearUiForWorkspaceChange() {
  // A failed run's dialog of the previous folder would speak of it (its lock path, its log).
  ProgressWindow::CloseFinished(*window());
  // Reads are cancelled before the controls are emptied, as a late result could otherwise fill
  // them with the previous folder's data.
  reloader_->Cancel();
  notes_->Cancel();
  files_->Cancel();
  files_->Clear();
  // Another folder opens unfiltered: a search typed for the previous one does not carry over.
  files_->ResetSearch();
  // Clearing the chooser and the selection emits change signals; with the flags up, the handlers
  // do not refresh panes from a half-emptied list.
  spaceSelectionSuppressed_ = true;
  snapshotSelectionSuppressed_ = true;
  spaceCombo_->clear();
  snapshotModel_->SetItems({});
  snapshotList_->selectionModel()->clearSelection();
  // The view's own handler did not hear clearSelection because of the flags, so the coordinator's
  // primary and secondary have to be dropped by hand.
  selection_->Reset();
  spaceSelectionSuppressed_ = false;
  snapshotSelectionSuppressed_ = false;
  details_->ClearOverview();
  ClearNotes();
}

void MainView::UpdateWorkingFolderText() {
  const QString path = services_.State->WorkspacePath().trimmed();
  if (path.isEmpty()) {
    workingFolderPathText_->clear();
    workingFolderPathText_->hide();
    // No gap is needed when the state text stands alone; beside a path it gets 8 pixels on the
    // left.
    workingFolderStateText_->setContentsMargins(0, 0, 0, 0);
    workingFolderStateText_->setText(QStringLiteral("(not selected)"));
    workingFolderStateText_->show();
    return;
  }
  workingFolderPathText_->setText(path);
  workingFolderPathText_->setToolTip(path);
  workingFolderPathText_->show();
  workingFolderStateText_->setContentsMargins(8, 0, 0, 0);
  if (UserMessages::WorkspaceLooksInitialized(path)) {
    workingFolderStateText_->clear();
    workingFolderStateText_->hide();
  } else {
    workingFolderStateText_->setText(QStringLiteral("(not initialized)"));
    workingFolderStateText_->show();
  }
}

void MainView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (attachedOnce_) return;
  attachedOnce_ = true;
  // After the window has finished appearing.
  QTimer::singleShot(0, this, [this] {
    try {
      RunStartupOpenFlow();
    } catch (...) {
      // The view stays empty; the user opens a folder from the menu.
    }
  });
}

void MainView::hideEvent(QHideEvent* event) {
  // A stopped toast never reaches its end, where it would hide itself.
  if (overlayAnimation_) {
    overlayAnimation_->stop();
    workspaceOverlay_->hide();
  }
  // Nobody sees the results while the view is hidden, so the Files tab's outstanding work and a
  // pending jump are called off.
  files_->Cancel();
  jump_->CancelPending();
  QWidget::hideEvent(event);
}

// An already chosen workspace wins. Otherwise the first recent folder that still exists opens, and
// only without one does the Open Folder command run.
void MainView::RunStartupOpenFlow() {
  if (!services_.State->WorkspacePath().trimmed().isEmpty()) return;
  if (const std::optional<QString> recent = TryGetFirstExistingRecent()) {
    controller_->OnOpenWorkspacePath(*recent, false, true);
  } else {
    controller_->OnMenuOpenFolder();
  }
}

std::optional<QString> MainView::TryGetFirstExistingRecent() {
  if (!recentsLoaded_) {
    recentsLoaded_ = true;
    RecentsService::Load();
  }
  // The maximum of int asks for the whole list. Entries whose folder is gone, or is a file, are
  // passed over but stay in the recents: with a missing /a and an existing /b the result is /b.
  for (const std::string& entry : RecentsService::Top(std::numeric_limits<int>::max())) {
    const QString folder = QString::fromStdString(entry).trimmed();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  }
  return std::nullopt;
}

void MainView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  busyOverlay_->setGeometry(rect());
  FitWorkspaceOverlay();
  // The width may have changed, so x is centred again; y is left where the slide has brought the
  // toast.
  workspaceOverlay_->move((this->width() - workspaceOverlay_->width()) / 2, workspaceOverlay_->y());
}

void MainView::FitWorkspaceOverlay() {
  // As wide as its texts need (at least 320, at most 760 and the view's width less 40), measured
  // with the texts it shows now, so a long path widens it.
  const int room = std::min(760, std::max(0, width() - 40));
  // The available room has the last word: a view 1000 wide with texts needing 400 gives 400, while
  // a view 300 wide gives 260, below the usual minimum of 320.
  workspaceOverlay_->setFixedWidth(std::min(room, std::max(workspaceOverlay_->sizeHint().width(), 320)));
  workspaceOverlay_->adjustSize();
}

bool MainView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == workingFolderPathText_ || watched == workingFolderStateText_) {
      OnWorkspaceOpen();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// F6 is swallowed only when the tab header took the focus; otherwise the base class ignores the
// key and it travels on to the parent.
void MainView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F6 && TryFocusSelectedTabHeader()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool MainView::TryFocusSelectedTabHeader() {
  QTabBar* bar = details_->Tabs()->tabBar();
  if (bar == nullptr || details_->Tabs()->currentIndex() < 0) return false;
  bar->setFocus(Qt::TabFocusReason);
  // hasFocus() stays false as long as the view is not on screen, so the request counts as met
  // then.
  return bar->hasFocus() || !isVisible();
}

void MainView::OnPaneToggleClick() { sideNavigation_->SetOpen(!sideNavigation_->IsOpen()); }

// /home/work/proj/ gives proj. A path of slashes only comes back as it was, and one whose last
// part is blank gives the whole path without its end slashes, so a path that is not blank still
// gets a title.
QString MainView::GetWorkspaceOverlayDisplayName(const QString& path) {
  QString trimmed = path;
  // Only "/" separates: a backslash is part of a folder's name here.
  while (!trimmed.isEmpty() && trimmed.endsWith(u'/')) trimmed.chop(1);
  if (trimmed.isEmpty()) return path;
  const QString name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
  return name.trimmed().isEmpty() ? trimmed : name;
}

QString MainView::ShortenPathForOverlay(const QString& path, int maxLength) {
  if (path.isEmpty() || path.size() <= maxLength) return path;
  if (maxLength < 12) return path.left(maxLength);
  // A third of the room goes to the start, held between 8 and 24, and the rest to the end, where
  // the folder's own name is. For 76: head is 73 / 3 = 24, tail is 76 - 3 - 24 = 49, and with the
  // three dots the text is 76 characters long.
  const int head = std::clamp((maxLength - 3) / 3, 8, 24);
  const int tail = std::max(8, maxLength - 3 - head);
  if (head + tail >= path.size()) return path;
  return path.left(head) + QStringLiteral("...") + path.right(tail);
}

void MainView::ShowWorkspaceOverlay(const QString& path) {
  const QString trimmed = path.trimmed();
  if (trimmed.isEmpty()) return;
  // A toast still under way is stopped before the texts change. Stopping early does not emit
  // finished, and the old animation deletes itself because it was started with DeleteWhenStopped.
  if (overlayAnimation_) overlayAnimation_->stop();
  workspaceOverlayNameText_->setText(GetWorkspaceOverlayDisplayName(trimmed));
  workspaceOverlayPathText_->setText(ShortenPathForOverlay(trimmed, kOverlayPathLength));
  FitWorkspaceOverlay();
  auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(workspaceOverlay_->graphicsEffect());
  if (opacity == nullptr) {
    opacity = new QGraphicsOpacityEffect(workspaceOverlay_);
    workspaceOverlay_->setGraphicsEffect(opacity);
  }
  const int x = (width() - workspaceOverlay_->width()) / 2;
  // Builds one leg: position and opacity change together for 150 ms. The offsets are relative to
  // the resting height of 14, so the toast comes in from y -4 to 14 and leaves towards 2. The
  // groups get no parent here; addAnimation hands them to the sequence.
  const auto slide = [&](int fromY, int toY, double fromOpacity, double toOpacity) {
    auto* group = new QParallelAnimationGroup();
    auto* move = new QPropertyAnimation(workspaceOverlay_, "pos");
    move->setStartValue(QPoint(x, 14 + fromY));
    move->setEndValue(QPoint(x, 14 + toY));
    auto* fade = new QPropertyAnimation(opacity, "opacity");
    fade->setStartValue(fromOpacity);
    fade->setEndValue(toOpacity);
    for (QPropertyAnimation* step : {move, fade}) {
      step->setDuration(150);
      step->setEasingCurve(QEasingCurve::OutCubic);
      group->addAnimation(step);
    }
    return group;
  };
  auto* toast = new QSequentialAnimationGroup(this);
  toast->addAnimation(slide(-18, 0, 0.0, 1.0));
  toast->addPause(1000);
  toast->addAnimation(slide(0, -12, 1.0, 0.0));
  // Set by hand before show(), so the toast does not flash at its old place and opacity before the
  // animation's first step.
  opacity->setOpacity(0.0);
  workspaceOverlay_->move(x, 14 - 18);
  workspaceOverlay_->show();
  workspaceOverlay_->raise();
  // Raised after the toast, so a command's busy overlay stays on top of it.
  busyOverlay_->raise();
  connect(toast, &QAbstractAnimation::finished, this, [this, toast] {
    // Only the newest toast may hide the overlay; one that was replaced must not take away its
    // successor's.
    if (overlayAnimation_ == toast) workspaceOverlay_->hide();
  });
  overlayAnimation_ = toast;
  toast->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainView::OnSpaceSelectionChanged() {
  // The flag is up while the reloader, OnStateChanged or the clearing code changes the chooser,
  // and such changes are no pick by the user.
  if (spaceSelectionSuppressed_) return;
  const QString name = spaceCombo_->currentText();
  if (name.trimmed().isEmpty()) return;
  FollowChosenSpace(name, true);
  // Whatever the state held before: a space made current outside the chooser (a shell's
  // `kovra space use`, the Spaces window) may have left the state on the very name picked now.
  reloader_->ReloadSnapshots(true);
}

void MainView::FollowChosenSpace(const QString& name, bool record) {
  if (name.trimmed().isEmpty()) return;
  // Remembered first, so that the state's change does not load the list a second time.
  rememberedSpace_ = name.trimmed();
  services_.State->SetSpaceName(name, record);
}

void MainView::OnSnapshotSelectionChanged(const QItemSelection& selected) {
  if (snapshotSelectionSuppressed_) return;
  // Cutting the selection down to two changes it again, which would re-enter this handler. The
  // flag comes down after the catch, so an error cannot leave the view deaf to later picks, and
  // the panes are refreshed from whatever primary the coordinator then holds.
  snapshotSelectionSuppressed_ = true;
  try {
    selection_->EnforceMax2AndUpdate(selected);
  } catch (...) {
  }
  snapshotSelectionSuppressed_ = false;
  UpdateOverviewFromPrimary();
  UpdateNotesFromPrimary();
  UpdateFilesFromPrimaryIfVisible();
}

void MainView::OnDetailTabsSelectionChanged() {
  if (files_->IsActive()) {
    UpdateFilesFromPrimaryIfVisible();
  } else {
    // Leaving the Files tab calls off its pending work. Notes are refreshed in both cases, as
    // UpdateNotesFromPrimary checks for its own tab.
    files_->Cancel();
  }
  UpdateNotesFromPrimary();
}

void MainView::JumpToSnapshotIndex(int index) {
  // The index may stem from an older list than the one shown and lie past its end; then nothing
  // changes.
  if (index < 0 || index >= snapshotModel_->rowCount()) return;
  // The selection is replaced in two steps, each with its own signal. The handler is kept out, so
  // the coordinator is brought up to date by hand first and the three panes, which ask it for the
  // primary, are refreshed once afterwards.
  snapshotSelectionSuppressed_ = true;
  snapshotList_->selectionModel()->clearSelection();
  snapshotList_->selectionModel()->select(snapshotModel_->index(index), QItemSelectionModel::Select);
  selection_->UpdatePrimarySecondary();
  selection_->UpdateItemClasses();
  snapshotList_->scrollTo(snapshotModel_->index(index));
  snapshotSelectionSuppressed_ = false;
  UpdateOverviewFromPrimary();
  UpdateNotesFromPrimary();
  UpdateFilesFromPrimaryIfVisible();
}

// Works in two stages: what the list row knows is shown at once, and the figures follow from a
// background read of the manifest store.
void MainView::UpdateOverviewFromPrimary() {
  const QString workspace = services_.State->WorkspacePath().trimmed();
  const SnapshotListItem* primary = PrimarySnapshot();
  if (workspace.isEmpty() || primary == nullptr) {
    details_->ClearOverview();
    return;
  }
  QString space = QString::fromStdString(primary->Space()).trimmed();
  if (space.isEmpty()) space = QStringLiteral("main");
  details_->ShowSnapshot(space, *primary);

  const std::int64_t seq = primary->Seq();
  const std::string id = primary->SnapshotId();
  // The sequence number and id are copied because the row may be gone when the read ends. If 5 was
  // selected and 7 is now, the result for 5 fails the comparison and is dropped.
  const auto stillCurrent = [this, seq, id] {
    const SnapshotListItem* now = PrimarySnapshot();
    return now != nullptr && now->Seq() == seq && now->SnapshotId() == id;
  };
  BackgroundRead::Start(
      this,
      [store = services_.ManifestStore, workspace = workspace.toStdString(), seq] {
        return store->TryGetSnapshotOverview(workspace, seq);
      },
      [this, stillCurrent](std::optional<GuiSnapshotOverviewRow> row) {
        // Without a row, or when the read fails, the pane keeps what the first stage showed.
        if (!row || !stillCurrent()) return;
        details_->ShowFigures(row->Lite);
        emit OverviewRefreshed();
      },
      [](std::exception_ptr) {});
}

bool MainView::IsNotesTabActive() const { return details_->IsNotesTabActive(); }

void MainView::UpdateNotesFromPrimary() {
  // Notes are read only for the visible tab; OnDetailTabsSelectionChanged calls again when the
  // user turns to it.
  if (!IsNotesTabActive()) {
    notes_->Cancel();
    return;
  }
  notes_->UpdateFromSelection(services_.State->WorkspacePath(), spaceCombo_->currentText(),
                              services_.State->SpaceName(), PrimarySnapshot());
}

void MainView::ClearNotes() { notes_->Clear(); }

void MainView::UpdateFilesFromPrimaryIfVisible() {
  files_->UpdateFromSelectionIfVisible(services_.State->WorkspacePath(), PrimarySnapshot());
}

// The requests name paths of the snapshot the Files tab shows; they are served for that one.

void MainView::OnFilesOpen(const QList<OpenRequest>& items) {
  QString workspace, space, snapshotId;
  if (items.isEmpty() || !files_->TryGetLoadedSnapshotContext(workspace, space, snapshotId)) return;
  // A throw inside the run first ends it in the runner and then reaches Guarded, so the view is
  // enabled again before the error dialog opens. The same nesting serves restore and validate
  // below.
  Guarded("Extract failed", [&] {
    RunExclusive([&](const ExclusiveCommandRunner::Finished& finished) {
      // finished is copied into the callback, since it may be called long after this handler has
      // returned, while the references captured around it hold only until then. Success and
      // failure alike release the view, so the flag is ignored.
      const auto done = [finished](bool) { finished(); };
      if (items.size() == 1) {
        actions_.WorkspaceOpenExtracted->TryExtractAndOpen(GetOwnerWindow(), workspace, space, snapshotId,
                                                           items[0].RelativePath, items[0].IsDirectory, done);
        return;
      }
      std::vector<WorkspaceOpenExtractedSnapshotItemAction::ExtractItem> extract;
      for (const OpenRequest& item : items) extract.push_back({item.RelativePath, item.IsDirectory});
      actions_.WorkspaceOpenExtracted->TryExtractAndOpenMany(GetOwnerWindow(), workspace, space, snapshotId,
                                                             extract, done);
    });
  });
}

void MainView::OnFilesRestore(const QList<OpenRequest>& items) {
  QString workspace, space, snapshotId;
  if (items.isEmpty() || !files_->TryGetLoadedSnapshotContext(workspace, space, snapshotId)) return;
  std::vector<WorkspaceRestorePathAction::RestorePath> restore;
  for (const OpenRequest& item : items) restore.push_back({item.RelativePath, item.IsDirectory});
  Guarded("Restore failed", [&] {
    RunExclusive([&](const ExclusiveCommandRunner::Finished& finished) {
      actions_.WorkspaceRestorePath->TryRestorePaths(GetOwnerWindow(), workspace, space, restore, snapshotId,
                                                     [finished](bool) { finished(); });
    });
  });
}

void MainView::OnFilesValidate(const QList<OpenRequest>& items) {
  QString workspace, space, snapshotId;
  if (items.isEmpty() || !files_->TryGetLoadedSnapshotContext(workspace, space, snapshotId)) return;
  Guarded("Validate failed", [&] {
    RunExclusive([&](const ExclusiveCommandRunner::Finished& finished) {
      const auto done = [finished](bool) { finished(); };
      if (items.size() == 1) {
        actions_.WorkspaceValidate->TryValidate(GetOwnerWindow(), workspace, space, items[0].RelativePath,
                                                items[0].IsDirectory, snapshotId, done);
        return;
      }
      std::vector<WorkspaceValidateAction::ValidateItem> validate;
      for (const OpenRequest& item : items) validate.push_back({item.RelativePath, item.IsDirectory});
      actions_.WorkspaceValidate->TryValidateMany(GetOwnerWindow(), workspace, space, validate, snapshotId, done);
    });
  });
}

void MainView::OnFilesScopedSave(const ScopedSaveRequest& request) {
  std::vector<WorkspaceSaveAction::ScopedPath> items;
  for (const OpenRequest& item : request.Items) items.push_back({item.RelativePath, item.IsDirectory});
  // The space chosen in the view decides, as for every other command; the request's when none is.
  const QString chosen = spaceCombo_->currentText();
  Guarded("Scoped save failed", [&] {
    // The workspace and base snapshot come from the request, not from the state or the current
    // selection; only the space prefers the chooser.
    controller_->OnFilesScopedSave(request.WorkspacePath, chosen.isEmpty() ? request.SpaceName : chosen,
                                   request.BaseSnapshotId, items, request.IsFull);
  });
}

// Command handlers: each hands its command to the controller, which reports its own failures.

void MainView::OnMenuOpenFolder() { Guarded("Open folder failed", [this] { controller_->OnMenuOpenFolder(); }); }
void MainView::OnWorkspaceOpen() { Guarded("Show folder failed", [this] { controller_->OnWorkspaceOpen(); }); }
void MainView::OnMenuExit() { controller_->OnMenuExit(); }
void MainView::OnMenuRefresh() { ReloadSnapshots(false); }
void MainView::OnMenuWorkspaceInitialize() { Guarded("Initialize failed", [this] { controller_->OnMenuWorkspaceInitialize(); }); }
void MainView::OnMenuWorkspaceSave() { Guarded("Save failed", [this] { controller_->OnMenuWorkspaceSave(); }); }
void MainView::OnMenuWorkspaceSaveFull() { Guarded("Save failed", [this] { controller_->OnMenuWorkspaceSaveFull(); }); }
void MainView::OnMenuWorkspaceExtract() { Guarded("Extract failed", [this] { controller_->OnMenuWorkspaceExtract(); }); }
void MainView::OnMenuEditSpace() { Guarded("Space failed", [this] { controller_->OnMenuEditSpace(); }); }
void MainView::OnMenuWorkspaceVerify() { Guarded("Verify failed", [this] { controller_->OnMenuWorkspaceVerify(); }); }
void MainView::OnSnapshotDiff() { Guarded("Diff failed", [this] { controller_->OnSnapshotDiff(); }); }
void MainView::OnMenuWorkspaceRepair() { Guarded("Repair failed", [this] { controller_->OnMenuWorkspaceRepair(); }); }
void MainView::OnMenuWorkspaceActivity() { Guarded("Activity failed", [this] { controller_->OnMenuWorkspaceActivity(); }); }
void MainView::OnSnapshotFuse() { Guarded("Fuse failed", [this] { controller_->OnSnapshotFuse(); }); }
void MainView::OnSnapshotDelete() { Guarded("Delete failed", [this] { controller_->OnSnapshotDelete(); }); }
void MainView::OnSnapshotRestore() { Guarded("Restore failed", [this] { controller_->OnSnapshotRestore(); }); }
void MainView::OnMenuWorkspaceConfig() { Guarded("Config failed", [this] { controller_->OnMenuWorkspaceConfig(); }); }
void MainView::OnMenuWorkspaceGC() { Guarded("GC failed", [this] { controller_->OnMenuWorkspaceGC(); }); }
void MainView::OnNoteOpen() { Guarded("Open note failed", [this] { controller_->OnNoteOpen(); }); }

// cardMenuSnapshot_, when set, takes precedence over the selection, so a card's command need not
// act on the selected snapshot. The result can be null, and the handlers pass that on as a null
// pointer or empty strings. It points into data the view may replace, so it is not to be kept
// beyond the command.
const SnapshotListItem* MainView::SnapshotForCardMenu() const {
  return cardMenuSnapshot_ ? &*cardMenuSnapshot_ : PrimarySnapshot();
}

void MainView::OnCardVerify() {
  Guarded("Verify failed", [this] { controller_->OnMenuWorkspaceVerify(SnapshotForCardMenu()); });
}
void MainView::OnCardDiff() {
  Guarded("Diff failed", [this] { controller_->OnSnapshotDiff(SnapshotForCardMenu()); });
}
void MainView::OnCardRestore() {
  Guarded("Restore failed", [this] { controller_->OnSnapshotRestore(SnapshotForCardMenu()); });
}
void MainView::OnCardDelete() {
  Guarded("Delete failed", [this] { controller_->OnSnapshotDelete(SnapshotForCardMenu()); });
}

void MainView::OnSnapshotRepairEstimate() {
  const SnapshotListItem* item = SnapshotForCardMenu();
  Guarded("Repair estimate failed", [&] {
    controller_->OnSnapshotRepairEstimate(item ? QString::fromStdString(item->SnapshotId()) : QString(),
                                          item ? QString::fromStdString(item->Space()) : QString());
  });
}

void MainView::OnSnapshotRepairPrepare() {
  const SnapshotListItem* item = SnapshotForCardMenu();
  Guarded("Repair prepare failed", [&] {
    controller_->OnSnapshotRepairPrepare(item ? QString::fromStdString(item->SnapshotId()) : QString(),
                                         item ? QString::fromStdString(item->Space()) : QString());
  });
}

void MainView::RunSnapshotAutonote(const QString& format, const QString& mode) {
  // The controller takes mode first and format second, the reverse of this method. Both are
  // QString, so the compiler would not notice a swap.
  Guarded("AutoNote failed", [&] { controller_->OnSnapshotAutonote(mode, format); });
}

void MainView::OnSnapshotAutonoteStandardAppend() { RunSnapshotAutonote(QStringLiteral("standard"), QStringLiteral("append")); }
void MainView::OnSnapshotAutonoteStandardReplace() { RunSnapshotAutonote(QStringLiteral("standard"), QStringLiteral("replace")); }
void MainView::OnSnapshotAutonoteStandardOverwrite() { RunSnapshotAutonote(QStringLiteral("standard"), QStringLiteral("overwrite")); }
void MainView::OnSnapshotAutonoteDetailAppend() { RunSnapshotAutonote(QStringLiteral("detail"), QStringLiteral("append")); }
void MainView::OnSnapshotAutonoteDetailReplace() { RunSnapshotAutonote(QStringLiteral("detail"), QStringLiteral("replace")); }
void MainView::OnSnapshotAutonoteDetailOverwrite() { RunSnapshotAutonote(QStringLiteral("detail"), QStringLiteral("overwrite")); }

void MainView::OnSnapshotScopedSaveFiles() {
  const SnapshotListItem* item = SnapshotForCardMenu();
  // Copied out before the controller runs, so a list reloaded meanwhile cannot pull the id away.
  // The three methods below do the same and differ in picking files or folders and in the last
  // argument, which is true for the full variants.
  const QString id = item ? QString::fromStdString(item->SnapshotId()) : QString();
  Guarded("Scoped save failed", [&] { controller_->OnSnapshotScopedSavePickFiles(id, false); });
}
void MainView::OnSnapshotScopedSaveFilesFull() {
  const SnapshotListItem* item = SnapshotForCardMenu();
  const QString id = item ? QString::fromStdString(item->SnapshotId()) : QString();
  Guarded("Scoped save failed", [&] { controller_->OnSnapshotScopedSavePickFiles(id, true); });
}
void MainView::OnSnapshotScopedSaveFolders() {
  const SnapshotListItem* item = SnapshotForCardMenu();
  const QString id = item ? QString::fromStdString(item->SnapshotId()) : QString();
  Guarded("Scoped save failed", [&] { controller_->OnSnapshotScopedSavePickFolders(id, false); });
}
void MainView::OnSnapshotScopedSaveFoldersFull() {
  const SnapshotListItem* item = SnapshotForCardMenu();
  const QString id = item ? QString::fromStdString(item->SnapshotId()) : QString();
  Guarded("Scoped save failed", [&] { controller_->OnSnapshotScopedSavePickFolders(id, true); });
}

void MainView::OnSnapshotCleanup() {
  Guarded("Delete failed", [this] {
    // The cleanup window is left to whoever handles the signal. It may be closed after this view
    // is gone, hence the guarded pointer; the reload selects the newest snapshot, as the selected
    // one may have been deleted.
    emit WindowRequested(MainViewWindowRequest{
        .Kind = MainViewWindowRequest::Window::DeleteSnapshots,
        .Owner = GetOwnerWindow(),
        .Workspace = services_.State->WorkspacePath(),
        .Space = controller_->CurrentSpace(),
        .Closed = [view = QPointer<MainView>(this)] {
          if (view) view->ReloadSnapshots(true);
        },
    });
  });
}

void MainView::OnMenuOpenRecentSubmenuOpened() {
  Guarded("Open Recent failed", [this] {
    if (!recentsLoaded_) {
      recentsLoaded_ = true;
      RecentsService::Load();
    }
    // Rebuilt at every opening, so the menu shows the recents as they are now; clear() deletes the
    // actions the menu owns and with them their connections.
    menuOpenRecent_->clear();
    const std::vector<std::string> recent = RecentsService::Top(5);
    if (recent.empty()) {
      menuOpenRecent_->addAction(QStringLiteral("(Empty)"))->setEnabled(false);
      return;
    }
    for (const std::string& entry : recent) {
      const QString folder = QString::fromStdString(entry);
      QAction* item = menuOpenRecent_->addAction(folder);
      item->setData(folder);
      connect(item, &QAction::triggered, this, [this, folder] {
        if (folder.trimmed().isEmpty()) return;
        // The entry fires after the outer Guarded has returned, so it needs one of its own; folder
        // is captured by value for the same reason.
        Guarded("Open folder failed", [&] { controller_->OnOpenWorkspacePath(folder, true, true); });
      });
    }
    menuOpenRecent_->addSeparator();
    QAction* clear = menuOpenRecent_->addAction(QStringLiteral("Clear Recent"));
    connect(clear, &QAction::triggered, this, [this] { OnMenuClearRecent(); });
  });
}

void MainView::OnMenuClearRecent() {
  Guarded("Clear Recent failed", [] {
    RecentsService::Clear();
    RecentsService::Save();
  });
}

void MainView::ApplyThemeChoice(AppThemeMode mode) {
  // Saving and applying are guarded apart, so a choice that cannot be stored is still applied for
  // this session. The menu marks follow the choice even when one of the two fails.
  Guarded("Theme failed", [mode] { AppThemeService::SaveThemeMode(mode); });
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    Guarded("Theme failed", [app, mode] { AppThemeService::ApplyTheme(app, mode); });
  }
  UpdateThemeMenuChecks(mode);
}

void MainView::OnMenuThemeSystem() { ApplyThemeChoice(AppThemeMode::System); }
void MainView::OnMenuThemeDark() { ApplyThemeChoice(AppThemeMode::Dark); }
void MainView::OnMenuThemeLight() { ApplyThemeChoice(AppThemeMode::Light); }

// All three marks are set at each call, so the previous mode's mark goes out without having to be
// remembered.
void MainView::UpdateThemeMenuChecks(AppThemeMode mode) {
  menuThemeSystem_->setChecked(mode == AppThemeMode::System);
  menuThemeDark_->setChecked(mode == AppThemeMode::Dark);
  menuThemeLight_->setChecked(mode == AppThemeMode::Light);
}

}  // namespace kovra::gui
