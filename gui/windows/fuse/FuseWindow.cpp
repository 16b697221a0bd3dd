#include "gui/windows/fuse/FuseWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <filesystem>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/common/BackgroundRead.h"
#include "gui/kit/filestab/FilesTabPresenter.h"
#include "gui/kit/filestab/OpenRequest.h"
#include "gui/kit/snapshot/NotesPresenter.h"
#include "gui/kit/snapshot/SnapshotDetailsPane.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/kit/snapshotjump/SnapshotJumpController.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

QString SpaceOrMain(const QString& space) {
  const QString trimmed = space.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("main") : trimmed;
}

bool HasRepository(const QString& root) {
  std::error_code error;
  return !root.isEmpty() && std::filesystem::is_directory(std::filesystem::path(root.toStdString()) / ".kovra", error);
}

// The entry of `names` equal to `name` ignoring case, -1 when none.
int FindIgnoringCase(const std::vector<std::string>& names, const QString& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (QString::fromStdString(names[i]).compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool Complete(const FuseWindowComposition& c) {
  const FuseWindowServices& s = c.Services;
  const FuseWindowActions& a = c.Actions;
  return s.State && s.Paths && s.IndexService && s.ManifestStore && s.SnapshotNotes && a.WorkspaceFuse &&
         a.WorkspaceOpenExtracted && a.WorkspaceRestorePath && a.WorkspaceRestore && a.WorkspaceValidate;
}

const FuseWindowComposition& Checked(const FuseWindowComposition& composition) {
  if (!Complete(composition)) {
    throw ArgumentError("The composition is missing a service or an action.", "composition");
  }
  return composition;
}

}  // namespace

FuseWindow::FuseWindow(FuseWindowComposition composition, QWidget* owner)
    : QDialog(owner), composition_(Checked(composition)) {
  setObjectName(QStringLiteral("FuseWindow"));
  setWindowTitle(QStringLiteral("Fuse"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setMinimumSize(980, 760);
  resize(990, 760);
  BuildLayout();
  CreatePresenters();
  WireEvents();
  lastWorkingFolder_ = WorkspaceRoot();
  UpdateWorkingFolderText();
  UpdateSelectionFields();
  ReloadAll();
}

FuseWindow::~FuseWindow() { Dispose(); }

void FuseWindow::CreatePresenters() {
  notes_ = new NotesPresenter(*detailPane_->NotesText(), composition_.Services.SnapshotNotes, this);
  files_ = new FilesTabPresenter(detailPane_->Tabs(), detailPane_->FilesTab(), detailPane_->FilesTree(),
                                 detailPane_->FilesSearchBox(), detailPane_->FilesList(), detailPane_->FilesStatus(),
                                 detailPane_->FilesListStatus(), composition_.Services.ManifestStore, this);
  // The fuse window offers no scoped save: that request stays unconnected.
  connect(files_, &FilesTabPresenter::OpenRequested, this, [this](const OpenRequest& item) { OnFilesOpen({item}); });
  connect(files_, &FilesTabPresenter::OpenManyRequested, this, &FuseWindow::OnFilesOpen);
  connect(files_, &FilesTabPresenter::RestoreRequested, this, [this](const OpenRequest& item) { OnFilesRestore({item}); });
  connect(files_, &FilesTabPresenter::RestoreManyRequested, this, &FuseWindow::OnFilesRestore);
  connect(files_, &FilesTabPresenter::ValidateRequested, this, [this](const OpenRequest& item) { OnFilesValidate({item}); });
  connect(files_, &FilesTabPresenter::ValidateManyRequested, this, &FuseWindow::OnFilesValidate);
  connect(files_, &FilesTabPresenter::ComparisonRequested, this, &FuseWindow::ComparisonRequested);
  listedSnapshots_ = std::make_shared<const std::vector<SnapshotListItem>>();
  jump_ = new SnapshotJumpController(
      searchBox_, [this] { return listedSnapshots_; },
      [this] {
        const QModelIndex current = snapshotList_->currentIndex();
        return Highlighted() == nullptr ? -1 : current.row();
      },
      [this](int index) { JumpToIndex(index); }, this);
}

void FuseWindow::JumpToIndex(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  snapshotList_->setCurrentIndex(model_->index(index));
  snapshotList_->scrollTo(model_->index(index));
}

void FuseWindow::WireEvents() {
  connect(spaceCombo_, &QComboBox::currentIndexChanged, this, [this] { OnSpaceSelectionChanged(); });
  connect(snapshotList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { UpdateDetailsFromPrimary(); });
  connect(snapshotList_, &QListView::doubleClicked, this, [this] { OnSnapshotDoubleClicked(); });
  connect(detailPane_->Tabs(), &QTabWidget::currentChanged, this, [this] { OnDetailTabChanged(); });
  connect(setLeftButton_, &QPushButton::clicked, this, [this] { SetLeftFromSelected(); });
  connect(setRightButton_, &QPushButton::clicked, this, [this] { SetRightFromSelected(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { close(); });
  connect(fuseButton_, &QPushButton::clicked, this, [this] { OnFuseClicked(); });
  // The state may change on any thread; the window reacts on its own.
  stateConnection_ = connect(composition_.Services.State.get(), &AppStateService::Changed, this,
                             [this] { OnAppStateChanged(); }, Qt::QueuedConnection);
}

QString FuseWindow::WorkspaceRoot() const { return composition_.Services.State->WorkspacePath().trimmed(); }

QString FuseWindow::RequestSpace() const {
  const QString chosen = spaceCombo_->currentIndex() >= 0 ? spaceCombo_->currentText() : QString();
  return SpaceOrMain(chosen.trimmed().isEmpty() ? composition_.Services.State->SpaceName() : chosen);
}

const SnapshotRowView* FuseWindow::Highlighted() const {
  const QModelIndex current = snapshotList_->currentIndex();
  if (!current.isValid() || !snapshotList_->selectionModel()->isSelected(current)) return nullptr;
  const auto row = static_cast<std::size_t>(current.row());
  return row < rows_.size() ? &rows_[row] : nullptr;
}

void FuseWindow::UpdateWorkingFolderText() {
  const QString root = WorkspaceRoot();
  if (root.isEmpty()) {
    workingFolderPathText_->clear();
    workingFolderPathText_->hide();
    workingFolderStateText_->setText(QStringLiteral("(not selected)"));
    workingFolderStateText_->show();
    return;
  }
  workingFolderPathText_->setText(root);
  workingFolderPathText_->show();
  const bool initialized = UserMessages::WorkspaceLooksInitialized(root);
  workingFolderStateText_->setText(initialized ? QString() : QStringLiteral("(not initialized)"));
  workingFolderStateText_->setVisible(!initialized);
}

void FuseWindow::ReloadAll() {
  if (disposed_) return;
  const std::stop_token token = reload_.Restart();
  const QString root = WorkspaceRoot();
  if (!HasRepository(root)) {
    // Applied from the event loop like every reload, so a reload always ends after it started.
    QMetaObject::invokeMethod(
        this,
        [this, token] {
          if (token.stop_requested()) return;
          ApplySpaces({});
          ReloadSnapshots(token);
        },
        Qt::QueuedConnection);
    return;
  }
  BackgroundRead::Start(
      this,
      [index = composition_.Services.IndexService, root = root.toStdString(), token] {
        if (token.stop_requested()) throw OperationCanceledError("The reload was superseded.");
        try {
          return index->ListSpaces(root);
        } catch (...) {
          // An unreadable snapshots folder lists no spaces.
          return std::vector<std::string>();
        }
      },
      [this, token](std::vector<std::string> spaces) {
        if (token.stop_requested()) return;
        ApplySpaces(spaces);
        ReloadSnapshots(token);
      },
      [](std::exception_ptr) {});
}

void FuseWindow::ApplySpaces(const std::vector<std::string>& spaces) {
  QString chosen = SpaceOrMain(spaceCombo_->currentIndex() >= 0 ? spaceCombo_->currentText() : QString());
  int chosenIndex = FindIgnoringCase(spaces, chosen);
  if (chosenIndex < 0) chosenIndex = FindIgnoringCase(spaces, SpaceOrMain(composition_.Services.State->SpaceName()));
  if (chosenIndex < 0 && !spaces.empty()) chosenIndex = 0;
  QString output = SpaceOrMain(outputSpaceCombo_->currentIndex() >= 0 ? outputSpaceCombo_->currentText() : QString());
  int outputIndex = FindIgnoringCase(spaces, output);
  if (outputIndex < 0) outputIndex = chosenIndex;
  suppressSpaceSelection_ = true;
  for (QComboBox* combo : {spaceCombo_, outputSpaceCombo_}) {
    combo->clear();
    for (const std::string& space : spaces) combo->addItem(QString::fromStdString(space));
  }
  spaceCombo_->setCurrentIndex(chosenIndex);
  outputSpaceCombo_->setCurrentIndex(outputIndex);
  suppressSpaceSelection_ = false;
}

void FuseWindow::ReloadSnapshots(std::stop_token token) {
  const QString root = WorkspaceRoot();
  const QString space = SpaceOrMain(spaceCombo_->currentIndex() >= 0 ? spaceCombo_->currentText() : QString());
  if (!HasRepository(root)) {
    rows_.clear();
    model_->SetItems({});
    listedSnapshots_ = std::make_shared<const std::vector<SnapshotListItem>>();
    files_->Cancel();
    details_.Cancel();
    left_.reset();
    right_.reset();
    ClearError();
    UpdateSelectionFields();
    ApplyEmptyDetail();
    emit ReloadFinished();
    return;
  }
  BackgroundRead::Start(
      this,
      [index = composition_.Services.IndexService, root = root.toStdString(), space = space.toStdString(), token] {
        if (token.stop_requested()) throw OperationCanceledError("The reload was superseded.");
        try {
          return index->ListSnapshots(root, space);
        } catch (...) {
          return std::vector<SnapshotListItem>();
        }
      },
      [this, token, space](std::vector<SnapshotListItem> items) {
        if (token.stop_requested()) return;
        ApplySnapshots(std::move(items), space);
      },
      [](std::exception_ptr) {});
}

void FuseWindow::ApplySnapshots(std::vector<SnapshotListItem> items, const QString& space) {
  rows_.clear();
  rows_.reserve(items.size());
  for (const SnapshotListItem& item : items) rows_.push_back(SnapshotRowView{space, item});
  {
    // One detail load for the reload, after the newest row is selected.
    const QSignalBlocker blocker(snapshotList_->selectionModel());
    listedSnapshots_ = std::make_shared<const std::vector<SnapshotListItem>>(items);
    model_->SetItems(std::move(items));
    if (!rows_.empty()) {
      snapshotList_->setCurrentIndex(model_->index(0));
      snapshotList_->scrollToTop();
    }
  }
  snapshotList_->viewport()->update();
  UpdateSelectionFields();
  UpdateDetailsFromPrimary();
  emit ReloadFinished();
}

void FuseWindow::ApplyEmptyDetail() {
  detailPane_->ClearOverview();
  detailPane_->FilesStatus()->clear();
  detailPane_->FilesListStatus()->clear();
  notes_->Clear();
  files_->Clear();
}

void FuseWindow::UpdateDetailsFromPrimary() {
  if (disposed_) return;
  const std::stop_token token = details_.Restart();
  const SnapshotRowView* row = Highlighted();
  if (row == nullptr || WorkspaceRoot().isEmpty()) {
    ApplyEmptyDetail();
    return;
  }
  UpdateOverviewFromPrimary(token);
  if (NotesTabActive()) {
    UpdateNotesFromPrimaryIfVisible();
  } else {
    notes_->Cancel();
  }
  if (files_->IsActive()) {
    files_->UpdateFromSelectionIfVisible(WorkspaceRoot(), &row->Item);
  } else {
    files_->Cancel();
  }
}

void FuseWindow::UpdateOverviewFromPrimary(std::stop_token token) {
  const SnapshotRowView* row = Highlighted();
  if (row == nullptr) return;
  const SnapshotListItem& item = row->Item;
  const QString space = SpaceOrMain(QString::fromStdString(item.Space()));
  detailPane_->ShowSnapshot(space, item);
  const std::int64_t seq = item.Seq();
  const std::string id = item.SnapshotId();
  BackgroundRead::Start(
      this,
      [store = composition_.Services.ManifestStore, root = WorkspaceRoot().toStdString(), seq] {
        return store->TryGetSnapshotOverview(root, seq);
      },
      [this, token, seq, id](std::optional<GuiSnapshotOverviewRow> overview) {
        const SnapshotRowView* current = Highlighted();
        // A result for a snapshot no longer highlighted is dropped.
        if (token.stop_requested() || !overview || current == nullptr || current->Item.Seq() != seq ||
            current->Item.SnapshotId() != id) {
          return;
        }
        detailPane_->ShowFigures(overview->Lite);
        emit OverviewShown();
      },
      [](std::exception_ptr) {});
}

bool FuseWindow::NotesTabActive() const { return detailPane_->IsNotesTabActive(); }

void FuseWindow::UpdateNotesFromPrimaryIfVisible() {
  const SnapshotRowView* row = Highlighted();
  notes_->UpdateFromSelection(WorkspaceRoot(), spaceCombo_->currentText(),
                              composition_.Services.State->SpaceName(), row ? &row->Item : nullptr);
}

void FuseWindow::OnDetailTabChanged() {
  const SnapshotRowView* row = Highlighted();
  if (files_->IsActive()) {
    files_->UpdateFromSelectionIfVisible(WorkspaceRoot(), row ? &row->Item : nullptr);
  } else {
    files_->Cancel();
  }
  if (NotesTabActive()) {
    UpdateNotesFromPrimaryIfVisible();
  } else {
    notes_->Cancel();
  }
}

void FuseWindow::OnSpaceSelectionChanged() {
  if (suppressSpaceSelection_) return;
  ReloadAll();
}

void FuseWindow::OnAppStateChanged() {
  if (disposed_) return;
  const QString root = WorkspaceRoot();
  if (root == lastWorkingFolder_) {
    UpdateWorkingFolderText();
    return;
  }
  lastWorkingFolder_ = root;
  left_.reset();
  right_.reset();
  ClearError();
  UpdateSelectionFields();
  UpdateWorkingFolderText();
  ReloadAll();
}

void FuseWindow::SetLeftFromSelected() {
  const SnapshotRowView* row = Highlighted();
  if (row == nullptr) {
    ShowError(QStringLiteral("Select a snapshot row first."));
    return;
  }
  ClearError();
  left_ = *row;
  UpdateSelectionFields();
}

void FuseWindow::SetRightFromSelected() {
  const SnapshotRowView* row = Highlighted();
  if (row == nullptr) {
    ShowError(QStringLiteral("Select a snapshot row first."));
    return;
  }
  ClearError();
  right_ = *row;
  UpdateSelectionFields();
}

void FuseWindow::OnSnapshotDoubleClicked() {
  const SnapshotRowView* row = Highlighted();
  if (row == nullptr) return;
  ClearError();
  if (!left_) {
    left_ = *row;
  } else {
    right_ = *row;
  }
  UpdateSelectionFields();
}

void FuseWindow::UpdateSelectionFields() {
  UpdateCard(leftCard_, left_);
  UpdateCard(rightCard_, right_);
}

void FuseWindow::UpdateCard(const Card& card, const std::optional<SnapshotRowView>& pick) {
  if (pick) {
    card.Space->setText(pick->Space);
    card.Date->setText(pick->CardDateText());
    StyleClasses::Remove(*card.Date, QStringLiteral("FuseCardDateUnset"));
    card.Millis->setText(pick->Item.ListMillisText());
    card.MillisBadge->setVisible(pick->Item.HasListMillis());
    card.Id->setText(pick->FullId());
    return;
  }
  card.Space->clear();
  card.Date->setText(QStringLiteral("Not selected"));
  StyleClasses::Add(*card.Date, QStringLiteral("FuseCardDateUnset"));
  card.MillisBadge->hide();
  card.Millis->clear();
  card.Id->clear();
}

void FuseWindow::ShowError(const QString& text) {
  errorText_->setText(text);
  errorText_->show();
}

void FuseWindow::ClearError() {
  errorText_->clear();
  errorText_->hide();
}

void FuseWindow::OnFuseClicked() {
  ClearError();
  if (!left_ || !right_) {
    ShowError(QStringLiteral("LEFT and RIGHT are required."));
    return;
  }
  if (left_->Space.compare(right_->Space, Qt::CaseInsensitive) == 0 && left_->FullId() == right_->FullId()) {
    ShowError(QStringLiteral("LEFT and RIGHT must be different snapshots."));
    return;
  }
  const QString output = outputSpaceCombo_->currentIndex() >= 0 ? outputSpaceCombo_->currentText() : QString();
  if (output.trimmed().isEmpty()) {
    ShowError(QStringLiteral("Output space is required."));
    return;
  }
  const SnapshotRowView left = *left_;
  const SnapshotRowView right = *right_;
  RunBusy([&](const ActionDone& done) {
    composition_.Actions.WorkspaceFuse->TryFuse(
        this, composition_.Services.State->WorkspacePath(), output, left.FullId(), right.FullId(), left.Space,
        right.Space, QString(), [done, self = QPointer<FuseWindow>(this)](bool succeeded) {
          done(succeeded);
          if (self) self->ReloadAll();
        });
  });
}

void FuseWindow::RunBusy(const std::function<void(const ActionDone& done)>& work) {
  // The overlay takes every click, and the window's keys go to it, until the action has reported.
  busy_ = true;
  busyOverlay_->setGeometry(rect());
  busyOverlay_->raise();
  busyOverlay_->show();
  busyOverlay_->setFocus(Qt::OtherFocusReason);
  // The window may have closed by the time the action reports.
  const ActionDone done = CallOnce([self = QPointer<FuseWindow>(this)](bool) {
    if (!self) return;
    self->busyOverlay_->hide();
    self->busy_ = false;
  });
  try {
    work(done);
  } catch (...) {
    UserMessages::Inform(this, QStringLiteral("Fuse window error"), UserMessages::ErrorMessageText(std::current_exception()),
                         UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
    done(false);
  }
}

void FuseWindow::OnNoteOpen() {
  const QString root = WorkspaceRoot();
  const SnapshotRowView* row = Highlighted();
  if (root.isEmpty() || row == nullptr || row->Item.SnapshotId().empty()) return;
  try {
    // The path service refuses a space or id that is not one path component.
    const QString note = QString::fromStdString(composition_.Services.Paths->GetNotePath(
        root.toStdString(), RequestSpace().toStdString(), row->Item.SnapshotId()));
    if (QFileInfo(note).isFile()) DesktopOpener::TryOpen(note);
  } catch (...) {
    // Opening a note is a convenience: a failure shows nothing.
  }
}

bool FuseWindow::TryFocusSelectedTabHeader() {
  QTabBar* bar = detailPane_->Tabs()->tabBar();
  if (bar == nullptr || detailPane_->Tabs()->currentIndex() < 0 || !bar->isVisible()) return false;
  bar->setFocus(Qt::TabFocusReason);
  return bar->hasFocus() || QApplication::focusWidget() == bar;
}

void FuseWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F6) {
    if (TryFocusSelectedTabHeader()) {
      event->accept();
      return;
    }
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FuseWindow::reject() {
  if (busy_) return;
  QDialog::reject();
}

void FuseWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  Dispose();
  QDialog::closeEvent(event);
}

bool FuseWindow::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
    QTimer::singleShot(0, this, [this] {
      if (!busy_) spaceCombo_->setFocus(Qt::OtherFocusReason);
    });
  }
  return QDialog::event(event);
}

void FuseWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  busyOverlay_->setGeometry(rect());
}

void FuseWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) PaintSectionIcon();
  QDialog::changeEvent(event);
}

void FuseWindow::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  disconnect(stateConnection_);
  // Each presenter lets go of its controls before the widgets go.
  if (jump_ != nullptr) jump_->Dispose();
  if (files_ != nullptr) files_->Dispose();
  if (notes_ != nullptr) notes_->Cancel();
  reload_.Cancel();
  details_.Cancel();
}

}  // namespace kovra::gui
