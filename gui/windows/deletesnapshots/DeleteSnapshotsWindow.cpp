#include "gui/windows/deletesnapshots/DeleteSnapshotsWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandTail.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/common/AsyncCtsGuard.h"
#include "gui/common/BackgroundRead.h"
#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/run/commands/ProgressWindowFeed.h"
#include "gui/kit/snapshot/SnapshotCardDelegate.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/read/state/AppStateService.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

constexpr int kConfirmListLimit = 30;
constexpr int kTailLines = 40;
constexpr int kTailChars = 8000;

QString NormalizedSpace(const QString& space) {
  const QString trimmed = space.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("main") : trimmed;
}

template <typename T>
std::shared_ptr<T> Required(std::shared_ptr<T> service, const char* name) {
  if (!service) throw ArgumentError(std::string("The ") + name + " service is required.", name);
  return service;
}

void Show(QWidget* owner, MessageWindowIcon icon, const QString& title, const QString& message,
          const QString& details) {
  UserMessages::Inform(owner, title, message, details, icon);
}

}  // namespace

// One deletion pass: the snapshots still to delete, what went wrong so far, and the run of the
// snapshot being deleted now.
struct DeleteSnapshotsWindow::Deletion {
  QString Workspace;
  QString Space;
  QStringList Ids;
  qsizetype Next = 0;
  QStringList Failed;
  bool Cancelled = false;
  bool CancelRequested = false;
  QPointer<ProgressWindow> Progress;
  QPointer<CommandRun> Run;
};

DeleteSnapshotsWindow::DeleteSnapshotsWindow(std::shared_ptr<AppStateService> state,
                                             std::shared_ptr<KovraGuiPathService> paths,
                                             std::shared_ptr<WorkspaceSnapshotIndexService> indexService,
                                             std::shared_ptr<CommandService> commands,
                                             const QString& workspacePath, const QString& space, QWidget* owner)
    : QDialog(owner),
      state_(Required(std::move(state), "state")),
      paths_(Required(std::move(paths), "paths")),
      indexService_(Required(std::move(indexService), "indexService")),
      commands_(Required(std::move(commands), "commands")),
      initialWorkspacePath_(workspacePath.trimmed()),
      initialSpace_(space.trimmed()) {
  setObjectName(QStringLiteral("DeleteSnapshotsWindow"));
  setWindowTitle(QStringLiteral("Delete Snapshots"));
  resize(860, 620);
  setMinimumSize(640, 460);
  BuildLayout();
  UpdateStatus();
  UpdateButtons();
  // Closing (Close, Escape or the frame) drops the load in flight; a deletion run goes on.
  connect(this, &QDialog::finished, this, [this] { loadGuard_.Cancel(); });
}

void DeleteSnapshotsWindow::BuildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(0);
  auto* caption = new QLabel(QStringLiteral("SPACE"));
  StyleClasses::Set(*caption, {QStringLiteral("SectionCaption")});
  root->addWidget(caption);
  root->addSpacing(6);
  spaceCombo_ = Named(new QComboBox(), "SpaceCombo", QStringLiteral("DeleteSnapshotsComboBox"));
  spaceCombo_->setFixedHeight(32);
  spaceCombo_->setAccessibleName(QStringLiteral("Space"));
  ComboBoxMenuPaletteStyler::Attach(*spaceCombo_);
  root->addWidget(spaceCombo_);
  root->addSpacing(16);
  filterBox_ = Named(new QLineEdit(), "FilterBox");
  filterBox_->setFixedHeight(32);
  filterBox_->setPlaceholderText(QStringLiteral("Filter by id or date"));
  filterBox_->setAccessibleName(QStringLiteral("Filter"));
  root->addWidget(filterBox_);
  root->addSpacing(10);
  model_ = new SnapshotListModel(this);
  snapshotList_ = Named(new QListView(), "SnapshotList", QStringLiteral("SnapshotCardList"));
  snapshotList_->setModel(model_);
  snapshotList_->setItemDelegate(new SnapshotCardDelegate(snapshotList_));
  snapshotList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  snapshotList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  snapshotList_->setFrameShape(QFrame::NoFrame);
  snapshotList_->setMouseTracking(true);
  snapshotList_->setAccessibleName(QStringLiteral("Snapshots"));
  root->addWidget(snapshotList_, 1);

  auto* footer = Named(new QFrame(), "DeleteSnapshotsFooter", QStringLiteral("DeleteSnapshotsFooter"));
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(0, 12, 0, 0);
  footerLayout->setSpacing(10);
  statusText_ = Named(new QLabel(), "StatusText", QStringLiteral("DeleteSnapshotsStatus"));
  footerLayout->addWidget(statusText_, 1, Qt::AlignVCenter);
  deleteButton_ = Named(new QPushButton(QStringLiteral("Delete")), "DeleteButton",
                        QStringLiteral("DeleteSnapshotsFooterButton DeleteDangerButton"));
  closeButton_ = Named(new QPushButton(QStringLiteral("Close")), "CloseButton",
                       QStringLiteral("DeleteSnapshotsFooterButton"));
  for (QPushButton* button : {deleteButton_, closeButton_}) {
    button->setFixedHeight(32);
    button->setMinimumWidth(90);
    button->setAutoDefault(false);
    button->setAccessibleName(button->text());
    footerLayout->addWidget(button);
  }
  root->addSpacing(12);
  root->addWidget(footer);

  connect(spaceCombo_, &QComboBox::currentIndexChanged, this, [this] { OnSpaceChanged(); });
  connect(filterBox_, &QLineEdit::textChanged, this, [this] {
    if (!busy_) ApplyFilterPreservingSelection(false);
  });
  connect(snapshotList_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    UpdateStatus();
    UpdateButtons();
  });
  connect(deleteButton_, &QPushButton::clicked, this, &DeleteSnapshotsWindow::OnDeleteClick);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
}

QString DeleteSnapshotsWindow::GetWorkspacePath() const {
  return initialWorkspacePath_.isEmpty() ? state_->WorkspacePath().trimmed() : initialWorkspacePath_;
}

QString DeleteSnapshotsWindow::ChosenSpace() const {
  return NormalizedSpace(spaceCombo_->currentIndex() >= 0 ? spaceCombo_->currentText() : state_->SpaceName());
}

void DeleteSnapshotsWindow::ReloadSpacesAndSnapshots() {
  const std::stop_token stop = loadGuard_.Restart();
  const QString workspace = GetWorkspacePath();
  if (workspace.isEmpty() || !UserMessages::WorkspaceLooksInitialized(workspace)) {
    ApplySpaces({});
    ApplySnapshots({});
    return;
  }
  // A superseded load applies nothing: its token was stopped by the newer one.
  BackgroundRead::Start(
      this,
      [index = indexService_, path = workspace.toStdString(), stop] {
        return stop.stop_requested() ? std::vector<std::string>{} : index->ListSpaces(path);
      },
      [this, stop](std::vector<std::string> spaces) {
        if (stop.stop_requested()) return;
        ApplySpaces(spaces);
        initialSpace_.clear();
        LoadSnapshots(stop);
      },
      [this, stop](std::exception_ptr) {
        if (stop.stop_requested()) return;
        ApplySpaces({});
        initialSpace_.clear();
        LoadSnapshots(stop);
      });
}

void DeleteSnapshotsWindow::ReloadSnapshots() { LoadSnapshots(loadGuard_.Restart()); }

void DeleteSnapshotsWindow::LoadSnapshots(std::stop_token stop) {
  const QString workspace = GetWorkspacePath();
  if (workspace.isEmpty() || !UserMessages::WorkspaceLooksInitialized(workspace)) {
    ApplySnapshots({});
    return;
  }
  BackgroundRead::Start(
      this,
      [index = indexService_, path = workspace.toStdString(), space = ChosenSpace().toStdString(), stop] {
        return stop.stop_requested() ? std::vector<SnapshotListItem>{} : index->ListSnapshots(path, space);
      },
      [this, stop](std::vector<SnapshotListItem> rows) {
        if (!stop.stop_requested()) ApplySnapshots(std::move(rows));
      },
      [this, stop](std::exception_ptr) {
        if (!stop.stop_requested()) ApplySnapshots({});
      });
}

void DeleteSnapshotsWindow::ApplySpaces(const std::vector<std::string>& spaces) {
  const QString wanted = NormalizedSpace(initialSpace_.isEmpty() ? state_->SpaceName() : initialSpace_);
  updatingSpaces_ = true;
  spaceCombo_->clear();
  int selected = -1;
  for (const std::string& space : spaces) {
    const QString name = QString::fromStdString(space);
    spaceCombo_->addItem(name);
    if (selected < 0 && name.compare(wanted, Qt::CaseInsensitive) == 0) selected = spaceCombo_->count() - 1;
  }
  spaceCombo_->setCurrentIndex(selected >= 0 ? selected : (spaces.empty() ? -1 : 0));
  updatingSpaces_ = false;
}

void DeleteSnapshotsWindow::ApplySnapshots(std::vector<SnapshotListItem> rows) {
  all_ = std::move(rows);
  ApplyFilterPreservingSelection(true);
  UpdateStatus();
  UpdateButtons();
  emit SnapshotsLoaded();
}

void DeleteSnapshotsWindow::ApplyFilterPreservingSelection(bool resetSelection) {
  QSet<QString> keep;
  if (!resetSelection) {
    for (const SnapshotListItem& item : GetSelectedSnapshots()) keep.insert(QString::fromStdString(item.SnapshotId()).toUpper());
  }
  const QString filter = filterBox_->text().trimmed();
  shown_.clear();
  for (const SnapshotListItem& item : all_) {
    if (filter.isEmpty() || QString::fromStdString(item.SnapshotId()).contains(filter, Qt::CaseInsensitive) ||
        item.DateText().contains(filter, Qt::CaseInsensitive)) {
      shown_.push_back(item);
    }
  }
  model_->SetItems(shown_);
  snapshotList_->clearSelection();
  if (!keep.isEmpty()) {
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      if (keep.contains(QString::fromStdString(shown_[i].SnapshotId()).toUpper())) {
        snapshotList_->selectionModel()->select(model_->index(static_cast<int>(i)), QItemSelectionModel::Select);
      }
    }
  }
  UpdateStatus();
  UpdateButtons();
}

std::vector<SnapshotListItem> DeleteSnapshotsWindow::GetSelectedSnapshots() const {
  QModelIndexList rows = snapshotList_->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<SnapshotListItem> selected;
  QSet<QString> seen;
  for (const QModelIndex& index : rows) {
    const SnapshotListItem* item = model_->ItemAt(index.row());
    if (item == nullptr) continue;
    const QString key = QString::fromStdString(item->SnapshotId()).toUpper();
    if (seen.contains(key)) continue;
    seen.insert(key);
    selected.push_back(*item);
  }
  return selected;
}

void DeleteSnapshotsWindow::UpdateStatus() {
  const std::size_t count = GetSelectedSnapshots().size();
  statusText_->setText(count > 0 ? QString::number(count) + QStringLiteral(" selected")
                                 : QStringLiteral("Use Ctrl/Shift to select multiple snapshots."));
}

void DeleteSnapshotsWindow::UpdateButtons() {
  deleteButton_->setEnabled(!busy_ && !GetSelectedSnapshots().empty());
  for (QWidget* control : std::initializer_list<QWidget*>{spaceCombo_, filterBox_, snapshotList_, closeButton_}) {
    control->setEnabled(!busy_);
  }
}

void DeleteSnapshotsWindow::OnSpaceChanged() {
  if (updatingSpaces_ || busy_) return;
  state_->SetSpaceName(NormalizedSpace(spaceCombo_->currentText()), false);
  ReloadSnapshots();
}

QStringList DeleteSnapshotsWindow::BuildDeleteArgList(const QString& space, const QString& snapshotId) {
  QStringList arguments{QStringLiteral("delete"), snapshotId.trimmed()};
  if (!space.trimmed().isEmpty()) arguments << QStringLiteral("--space") << space.trimmed();
  return arguments;
}

void DeleteSnapshotsWindow::OnDeleteClick() {
  if (busy_) return;
  try {
    const QString workspace = GetWorkspacePath();
    if (workspace.isEmpty()) {
      Show(this, MessageWindowIcon::Info, QStringLiteral("No working folder"), QStringLiteral("Select a working folder first."),
           QStringLiteral("Use File -> Open Folder..."));
      return;
    }
    if (!QFileInfo(workspace).isDir()) {
      Show(this, MessageWindowIcon::Error, QStringLiteral("Folder not found"),
           QStringLiteral("The working folder no longer exists."), workspace);
      return;
    }
    if (!UserMessages::WorkspaceLooksInitialized(workspace)) {
      Show(this, MessageWindowIcon::Warning, QStringLiteral("Not initialized"),
           QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found in the selected folder."),
           QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nRun Workspace -> Initialize... first."));
      return;
    }
    const QString space = ChosenSpace();
    const std::vector<SnapshotListItem> selected = GetSelectedSnapshots();
    if (selected.empty()) {
      Show(this, MessageWindowIcon::Warning, QStringLiteral("Invalid selection"), QStringLiteral("No snapshots are selected."),
           QStringLiteral("Select snapshots with Ctrl/Shift and try again."));
      return;
    }
    if (!ConfirmBulkDelete(workspace, space, selected)) return;
    RunDeletion(workspace, space, selected);
  } catch (...) {
    busy_ = false;
    UpdateButtons();
    UpdateStatus();
    Show(this, MessageWindowIcon::Error, QStringLiteral("Delete failed"), UserMessages::ErrorMessageText(std::current_exception()),
         UserMessages::FullErrorText(std::current_exception()));
  }
}

bool DeleteSnapshotsWindow::ConfirmBulkDelete(const QString& workspace, const QString& space,
                                              const std::vector<SnapshotListItem>& selected) {
  QString details = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace:\n") + space +
                    QStringLiteral("\n\nCount:\n") + QString::number(selected.size()) +
                    QStringLiteral("\n\nSnapshots:\n");
  for (std::size_t i = 0; i < selected.size() && i < kConfirmListLimit; ++i) {
    details += QStringLiteral("- ") + QString::fromStdString(selected[i].SnapshotId()) + QLatin1Char('\n');
  }
  if (selected.size() > kConfirmListLimit) details += QStringLiteral("...(truncated)\n");
  MessageWindowOptions options;
  options.Title = QStringLiteral("Confirm delete");
  options.Message = QStringLiteral("This will permanently delete the selected snapshot(s).\nThis cannot be undone.\nDo you want to continue?");
  options.Details = details;
  options.Buttons = MessageWindowButtons::YesNo;
  options.Icon = MessageWindowIcon::Warning;
  options.DefaultResult = MessageWindowResult::No;
  options.CancelResult = MessageWindowResult::No;
  return UserMessages::ShowMessage(this, options) == MessageWindowResult::Yes;
}

DeleteSnapshotsWindow::~DeleteSnapshotsWindow() = default;

void DeleteSnapshotsWindow::RunDeletion(const QString& workspace, const QString& space,
                                        const std::vector<SnapshotListItem>& selected) {
  busy_ = true;
  UpdateButtons();
  deletion_ = std::make_unique<Deletion>();
  deletion_->Workspace = workspace;
  deletion_->Space = space;
  for (const SnapshotListItem& item : selected) deletion_->Ids.append(QString::fromStdString(item.SnapshotId()));
  auto* progress = new ProgressWindow(this);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(QStringLiteral("Deleting..."));
  connect(progress, &ProgressWindow::CancelRequested, this, [this] { CancelDeletion(); });
  deletion_->Progress = progress;
  progress->show();
  DeleteNextSnapshot();
}

void DeleteSnapshotsWindow::CancelDeletion() {
  if (!deletion_) return;
  deletion_->CancelRequested = true;
  if (deletion_->Run) deletion_->Run->Cancel();
}

void DeleteSnapshotsWindow::AppendDeletionOutput(const QString& text) {
  if (deletion_ && deletion_->Progress && !text.isEmpty()) deletion_->Progress->AppendOutput(text);
}

void DeleteSnapshotsWindow::DeleteNextSnapshot() {
  Deletion& deletion = *deletion_;
  if (deletion.CancelRequested) {
    deletion.Cancelled = true;
    FinishDeletion();
    return;
  }
  if (deletion.Next >= deletion.Ids.size()) {
    FinishDeletion();
    return;
  }
  const QString id = deletion.Ids[deletion.Next];
  AppendDeletionOutput(QStringLiteral("[%1/%2] delete %3").arg(deletion.Next + 1).arg(deletion.Ids.size()).arg(id));
  CommandLine command;
  command.FileName = QStringLiteral("kovra");
  command.ArgumentList = BuildDeleteArgList(deletion.Space, id);
  command.WorkingDirectory = deletion.Workspace;
  auto* run = new CommandRun(*commands_, command, this);
  deletion.Run = run;
  connect(run, &CommandRun::OutputReady, this, [this](const CommandOutput& output) {
    if (!deletion_ || !deletion_->Progress) return;
    ProgressWindowFeed::Append(*deletion_->Progress, output, CommandReadMode::Line);
  });
  connect(run, &CommandRun::Waiting, this, [this](bool waiting) {
    if (deletion_ && deletion_->Progress) deletion_->Progress->ShowWaiting(waiting);
  });
  connect(run, &CommandRun::Finished, this, [this, run, id](const CommandResult& result) {
    run->deleteLater();
    OnDeleteRunFinished(id, result);
  });
  run->Start();
}

void DeleteSnapshotsWindow::OnDeleteRunFinished(const QString& id, const CommandResult& result) {
  Deletion& deletion = *deletion_;
  deletion.Run = nullptr;
  if (result.Error) {
    deletion.Failed.append(id);
    try {
      std::rethrow_exception(result.Error);
    } catch (const CommandStartError& error) {
      AppendDeletionOutput(QStringLiteral("ERROR: Failed to start kovra: ") + QString::fromUtf8(error.what()));
    } catch (const InvalidOperationError& error) {
      AppendDeletionOutput(QStringLiteral("ERROR: ") + QString::fromUtf8(error.what()));
    } catch (...) {
      AppendDeletionOutput(QStringLiteral("ERROR: ") + UserMessages::FullErrorText(std::current_exception()));
    }
    FinishDeletion();
    return;
  }
  if (result.WasCancelled) {
    deletion.Cancelled = true;
    FinishDeletion();
    return;
  }
  const int code = result.ExitCode.value_or(-1);
  if (code == 0) {
    ++deletion.Next;
    DeleteNextSnapshot();
    return;
  }
  deletion.Failed.append(id);
  AppendDeletionOutput(QStringLiteral("ERROR: delete failed for %1 (exit %2)").arg(id).arg(code));
  AppendDeletionOutput(QStringLiteral("TAIL (truncated):\n") + CommandTail::Format(result.Tail, kTailLines, kTailChars));
  FinishDeletion();
}

void DeleteSnapshotsWindow::FinishDeletion() {
  const std::unique_ptr<Deletion> deletion = std::move(deletion_);
  if (ProgressWindow* progress = deletion->Progress) {
    disconnect(progress, &ProgressWindow::CancelRequested, this, nullptr);
    // Only a failure keeps the dialog, with its log, for the user; the message below tells of a
    // cancellation itself.
    if (deletion->Failed.isEmpty()) {
      progress->FinishAndClose();
    } else {
      progress->TitleText()->setText(QStringLiteral("Delete failed (%1 failure)").arg(deletion->Failed.size()));
      progress->FinishForUserClose();
    }
  }
  busy_ = false;
  UpdateButtons();
  UpdateStatus();
  ReloadSnapshots();

  const QString head = QStringLiteral("Working folder:\n") + deletion->Workspace + QStringLiteral("\n\nSpace:\n") +
                       deletion->Space;
  const QString count = QString::number(deletion->Ids.size());
  if (deletion->Cancelled) {
    Show(this, MessageWindowIcon::Warning, QStringLiteral("Delete canceled"), QStringLiteral("The delete operation was canceled."),
         head + QStringLiteral("\n\nSelected:\n") + count);
  } else if (deletion->Failed.isEmpty()) {
    Show(this, MessageWindowIcon::Info, QStringLiteral("Delete completed"), QStringLiteral("Delete finished successfully."),
         head + QStringLiteral("\n\nDeleted:\n") + count);
  } else {
    QString details = head + QStringLiteral("\n\nFailed snapshot(s):\n");
    for (const QString& id : deletion->Failed) details += QStringLiteral("- ") + id + QLatin1Char('\n');
    Show(this, MessageWindowIcon::Error, QStringLiteral("Delete failed"), QStringLiteral("Some snapshots could not be deleted."),
         details);
  }
}

void DeleteSnapshotsWindow::done(int result) {
  // A window that goes away while a snapshot is being deleted stops the pass there.
  CancelDeletion();
  QDialog::done(result);
}

void DeleteSnapshotsWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (opened_) return;
  opened_ = true;
  ReloadSpacesAndSnapshots();
}


}  // namespace kovra::gui
