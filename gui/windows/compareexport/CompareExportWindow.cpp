#include "gui/windows/compareexport/CompareExportWindow.h"


#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <exception>

#include "core/common/KovraErrors.h"
#include "core/common/fs/UniqueDir.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/windows/compareexport/CompareExportFolderNames.h"
#include "gui/windows/compareexport/CompareExportEngine.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/windows/compareexport/CompareExportTexts.h"
#include "gui/run/compare/CompareTargetCombos.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/compare/SnapshotPicker.h"
#include "gui/run/compare/SnapshotSelectorText.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/dialogs/MessageWindow.h"

namespace kovra::gui {
namespace {

const QString kTitle = QStringLiteral("Compare Export");
const QString kSnapshotToWorkspace = QStringLiteral("Snapshot <-> Workspace");
const QString kSnapshotToSnapshot = QStringLiteral("Snapshot <-> Snapshot");

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

QString NormalizeRel(const QString& path) { return SnapshotMaterializer::NormalizeRelPathForCli(path); }

void SetItems(QComboBox* combo, const QStringList& items) {
  combo->clear();
  combo->addItems(items);
  combo->setCurrentIndex(items.isEmpty() ? -1 : 0);
}

std::optional<qint64> SizeOf(const CompareExportSide& side) {
  if (side.SizeBytes) return side.SizeBytes;
  return ComparisonLaunchPaths::TryGetFileSizeBytes(side.FilePath);
}

// Every snapshot side, left or target, shows the size its request carried or its copy on disk
// has, and otherwise (also for a snapshot no side of the request names) that the export will
// extract it.
QString SnapshotSideSizeText(const CompareExportSide* side) {
  const std::optional<qint64> size = side ? SizeOf(*side) : std::nullopt;
  return size ? CompareExportTexts::SizeText(size) : QStringLiteral("Size: (will extract on export)");
}

bool NamesSnapshot(const CompareExportSide& side, const QString& space, const QString& snapshot) {
  return side.IsSnapshotSide() && side.Space == space &&
         SnapshotSelectorText::NormalizeForDisplay(side.SnapshotId) ==
             SnapshotSelectorText::NormalizeForDisplay(snapshot);
}

const SnapshotCompareWindowComposition& RequireRunner(const SnapshotCompareWindowComposition& composition) {
  if (!composition.Commands || !composition.IndexService) {
    throw ArgumentNullError("The composition is required.", "composition");
  }
  return composition;
}

void RequireFilePaths(const CompareExportRequest& request) {
  if (request.Left.FilePath.isNull() || request.Right.FilePath.isNull()) {
    throw ArgumentNullError("Both sides need a file path.", "FilePath");
  }
}

}  // namespace

CompareExportWindow::CompareExportWindow(const SnapshotCompareWindowComposition& composition,
                                         FolderPicker picker, QWidget* parent)
    : QDialog(parent), composition_(RequireRunner(composition)), picker_(std::move(picker)) {
  steps_ = std::make_unique<CompareExportProgressSteps>(this, [this] { StopRun(); });
  InitializeComponent();
  headerText_->setText(kTitle);
  footerText_->clear();
  SetItems(snapshotTypeCombo_, {QStringLiteral("snapshot")});
  SetItems(snapshotSpaceCombo_, {QString()});
  SetItems(snapshotIdCombo_, {QString()});
  for (QLabel* text : {snapshotFileText_, snapshotSizeText_, workspaceFileText_, workspaceSizeText_}) {
    text->clear();
  }
  SetItems(compareTargetCombo_, {QStringLiteral("workspace"), QStringLiteral("snapshot")});
  compareTargetCombo_->setEnabled(false);
  CompareTargetCombos::SetDropdownsToWorkspace(targetSpaceCombo_, targetSnapshotCombo_);
  destinationPathBox_->clear();
  destinationValidationText_->clear();
  exportPlanText_->clear();

  connect(exportPlanButton_, &QPushButton::clicked, this, [this] { ToggleExportPlan(); });
  connect(destinationPathBox_, &QLineEdit::textChanged, this, [this] {
    ValidateDestinationAndUpdateUi();
    UpdateExportPlanText();
  });
  connect(compareTargetCombo_, &QComboBox::currentIndexChanged, this, [this] {
    if (selectionGuard_) return;
    selectionGuard_ = true;
    if (compareTargetCombo_->currentIndex() <= 0) {
      SetWorkspaceTargetState();
    } else {
      SetSnapshotTargetState();
    }
    selectionGuard_ = false;
    OnTargetChanged();
  });
  connect(targetSpaceCombo_, &QComboBox::currentIndexChanged, this, [this] {
    if (selectionGuard_) return;
    selectionGuard_ = true;
    PopulateSnapshotsForSelectedSpace();
    selectionGuard_ = false;
    OnTargetChanged();
  });
  connect(targetSnapshotCombo_, &QComboBox::currentIndexChanged, this, [this] {
    if (!selectionGuard_) OnTargetChanged();
  });
  connect(chooseFolderButton_, &QPushButton::clicked, this, [this] { ChooseFolderButton_Click(); });
  // No exception may leave a slot: what the run itself does not show is shown here.
  connect(exportButton_, &QPushButton::clicked, this, [this] {
    try {
      ExportButton_Click();
    } catch (const std::exception& error) {
      ShowSimpleError(kTitle, QString::fromUtf8(error.what()));
    }
  });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
  SetupSideContextMenus();
  adjustSize();
  setFixedSize(kWidth, sizeHint().height());
}

CompareExportWindow::CompareExportWindow(const CompareExportRequest& request,
                                         const SnapshotCompareWindowComposition& composition,
                                         FolderPicker picker, QWidget* parent)
    : CompareExportWindow((RequireFilePaths(request), composition), std::move(picker), parent) {
  SetUpFromRequest(request);
}

CompareExportWindow::~CompareExportWindow() {
  if (runCancel_) runCancel_->request_stop();
}

void CompareExportWindow::SetUpFromRequest(const CompareExportRequest& request) {
  request_ = request;
  left_ = request.Left;
  right_ = request.Right;
  workingSide_ = request.WorkspaceSide.value_or(request.Right);
  workspaceRoot_ = request.WorkspaceRoot;
  const QString* relative = !request.Left.RelativePath.isNull()    ? &request.Left.RelativePath
                            : !request.Right.RelativePath.isNull() ? &request.Right.RelativePath
                            : request.WorkspaceSide                ? &request.WorkspaceSide->RelativePath
                                                                   : nullptr;
  relativePath_ = relative ? NormalizeRel(*relative) : QString();
  isDirectory_ = request.IsDirectory;

  ApplyRequestToUi();
  InitCompareTargetUi();
  footerText_->setText(QStringLiteral("Export for external compare"));
  SetBanner(QString());
  UpdateRightPreviewFromTargetSelection();
  UpdateExportPlanText();
  ValidateDestinationAndUpdateUi();
}

void CompareExportWindow::ApplyRequestToUi() {
  const QString leftText = CompareExportTexts::FormatRelativePathForDisplay(left_.RelativePath);
  const QString rightText = CompareExportTexts::FormatRelativePathForDisplay(right_.RelativePath);
  headerText_->setText(CompareExportTexts::GetHeaderDisplayName(rightText, right_.FilePath));
  SetItems(snapshotSpaceCombo_, {left_.Space});
  SetItems(snapshotIdCombo_, {SnapshotSelectorText::NormalizeForDisplay(left_.SnapshotId)});
  snapshotFileText_->setText(leftText);
  workspaceFileText_->setText(rightText);
  snapshotSizeText_->setText(isDirectory_            ? QString()
                             : left_.IsSnapshotSide() ? SnapshotSideSizeText(&left_)
                                                      : CompareExportTexts::SizeText(SizeOf(left_)));
  workspaceSizeText_->setText(isDirectory_ ? QString() : CompareExportTexts::SizeText(SizeOf(right_)));
  KovraToolTipFactory::SetText(*snapshotFileText_,
                               CompareExportTexts::GetPathToolTipText(leftText, left_.FilePath));
  KovraToolTipFactory::SetText(*workspaceFileText_, right_.FilePath);
  UpdateSideContextMenus();
}

void CompareExportWindow::InitCompareTargetUi() {
  selectionGuard_ = true;
  const bool enabled = !IsBlank(workspaceRoot_);
  compareTargetCombo_->setEnabled(enabled);
  if (enabled && request_ && request_->RightIsSnapshot && right_.IsSnapshotSide()) {
    compareTargetCombo_->setCurrentIndex(1);
    SetSnapshotTargetState();
  } else if (enabled) {
    compareTargetCombo_->setCurrentIndex(0);
    SetWorkspaceTargetState();
  } else {
    compareTargetCombo_->setCurrentIndex(0);
    CompareTargetCombos::SetDropdownsToWorkspace(targetSpaceCombo_, targetSnapshotCombo_);
  }
  selectionGuard_ = false;
}

void CompareExportWindow::SetWorkspaceTargetState() {
  CompareTargetCombos::SetDropdownsToWorkspace(targetSpaceCombo_, targetSnapshotCombo_);
  footerText_->setText(kSnapshotToWorkspace);
}

void CompareExportWindow::SetSnapshotTargetState() {
  CompareTargetCombos::SetDropdownsToSnapshotEnabled(targetSpaceCombo_, targetSnapshotCombo_,
                                                     CompareTargetCombos::kWorkspacePlaceholder);
  footerText_->setText(kSnapshotToSnapshot);
  PopulateSpacesAndSnapshots();
}

void CompareExportWindow::PopulateSpacesAndSnapshots() {
  SnapshotPicker::PopulateSpacesAndSnapshots(
      workspaceRoot_, targetSpaceCombo_, targetSnapshotCombo_, GetPreferredRightSnapshotSide().Space,
      GetPreferredRightSnapshotSide().SnapshotId, true, composition_.IndexService,
      [this] { OnTargetChanged(); });
}

void CompareExportWindow::PopulateSnapshotsForSelectedSpace() {
  SnapshotPicker::PopulateSnapshotsForSelectedSpace(
      workspaceRoot_, targetSpaceCombo_, targetSnapshotCombo_,
      GetPreferredRightSnapshotSide().SnapshotId, true, composition_.IndexService,
      [this] { OnTargetChanged(); });
}

CompareExportSide CompareExportWindow::GetPreferredRightSnapshotSide() const {
  return right_.IsSnapshotSide() ? right_ : left_;
}

void CompareExportWindow::OnTargetChanged() {
  UpdateRightPreviewFromTargetSelection();
  UpdateExportPlanText();
  ValidateDestinationAndUpdateUi();
}

bool CompareExportWindow::IsSnapshotTarget() const { return compareTargetCombo_->currentIndex() >= 1; }

QString CompareExportWindow::SelectedText(const QComboBox* combo) const {
  return combo->currentIndex() < 0 ? QString() : combo->currentText();
}

bool CompareExportWindow::TargetIsComplete() const {
  return !IsSnapshotTarget() ||
         (!IsBlank(workspaceRoot_) && !IsBlank(SelectedText(targetSpaceCombo_)) &&
          !IsBlank(SelectedText(targetSnapshotCombo_)));
}

CompareExportSide CompareExportWindow::GetCurrentRightSide() const {
  if (!IsSnapshotTarget()) return workingSide_;
  const QString space = SelectedText(targetSpaceCombo_);
  const QString snapshot = SelectedText(targetSnapshotCombo_);
  if (IsBlank(space) || IsBlank(snapshot)) return right_;
  CompareExportSide side;
  side.FilePath = right_.FilePath;
  side.RelativePath = workingSide_.RelativePath.isNull() ? right_.RelativePath : workingSide_.RelativePath;
  side.Space = space;
  side.SnapshotId = snapshot;
  return side;
}

void CompareExportWindow::UpdateRightPreviewFromTargetSelection() {
  if (!IsSnapshotTarget()) {
    workspaceFileText_->setText(CompareExportTexts::FormatRelativePathForDisplay(workingSide_.RelativePath));
    workspaceSizeText_->setText(isDirectory_ ? QString() : CompareExportTexts::SizeText(SizeOf(workingSide_)));
    KovraToolTipFactory::SetText(*workspaceFileText_, workingSide_.FilePath);
    UpdateSideContextMenus();
    return;
  }
  const QString space = SelectedText(targetSpaceCombo_);
  const QString snapshot = SelectedText(targetSnapshotCombo_);
  if (IsBlank(space) || IsBlank(snapshot) || IsBlank(workspaceRoot_)) {
    workspaceSizeText_->clear();
    return;
  }
  const QString relative = workingSide_.RelativePath.isNull() ? right_.RelativePath : workingSide_.RelativePath;
  workspaceFileText_->setText(CompareExportTexts::FormatRelativePathForDisplay(relative));
  // The request's own sides know their snapshot's size; any other snapshot is extracted on export.
  const CompareExportSide* known = NamesSnapshot(right_, space, snapshot) ? &right_
                                   : NamesSnapshot(left_, space, snapshot) ? &left_
                                                                           : nullptr;
  workspaceSizeText_->setText(isDirectory_ ? QString() : SnapshotSideSizeText(known));
  KovraToolTipFactory::SetText(*workspaceFileText_, QStringLiteral("snapshot ") + space + QStringLiteral(" @") +
                                                        SnapshotSelectorText::NormalizeForDisplay(snapshot));
  UpdateSideContextMenus();
}

QString CompareExportWindow::GetEffectiveRelativePathForExport() const {
  if (!IsBlank(relativePath_)) return NormalizeRel(relativePath_);
  for (const QString* candidate : {&left_.RelativePath, &right_.RelativePath, &workingSide_.RelativePath}) {
    if (!candidate->isNull()) return NormalizeRel(*candidate);
  }
  return {};
}

QString CompareExportWindow::GetLeftFolderName() const {
  return CompareExportFolderNames::BuildCompareFolderName(
      QStringLiteral("left"), QStringLiteral("snapshot"), left_.Space,
      SnapshotSelectorText::NormalizeForDisplay(left_.SnapshotId));
}

QString CompareExportWindow::GetRightFolderName() const {
  if (!IsSnapshotTarget()) return QStringLiteral("right_workspace");
  return CompareExportFolderNames::BuildCompareFolderName(
      QStringLiteral("right"), QStringLiteral("snapshot"), SelectedText(targetSpaceCombo_),
      SnapshotSelectorText::NormalizeForDisplay(SelectedText(targetSnapshotCombo_)));
}

void CompareExportWindow::UpdateExportPlanText() {
  const QString relative = GetEffectiveRelativePathForExport();
  const bool root = isDirectory_ && IsBlank(relative);
  const QString left = GetLeftFolderName();
  const QString right = GetRightFolderName();
  QString tail = root ? QString() : relative;
  if (isDirectory_ && !root && !tail.endsWith(QLatin1Char('/'))) tail += QLatin1Char('/');
  const QStringList lines = {
      QStringLiteral("Destination: ") + destinationPathBox_->text(),
      QStringLiteral("Relative: ") + (root ? QStringLiteral("(root)") : relative),
      QString(),
      QStringLiteral("Layout:"),
      QStringLiteral("  ") + left + QStringLiteral("/  (snapshot)"),
      QStringLiteral("  ") + right + QStringLiteral("/ (") +
          (IsSnapshotTarget() ? QStringLiteral("snapshot") : QStringLiteral("workspace")) + QLatin1Char(')'),
      QString(),
      QStringLiteral("Folders:"),
      QStringLiteral("  ") + left + QLatin1Char('/') + tail,
      QStringLiteral("  ") + right + QLatin1Char('/') + tail,
  };
  exportPlanText_->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void CompareExportWindow::ToggleExportPlan() {
  planExpanded_ = !planExpanded_;
  exportPlanFrame_->setVisible(planExpanded_);
  ApplyTheme();
  setFixedSize(kWidth, sizeHint().height());
}

bool CompareExportWindow::TryValidateDestination(QString& destination, QString& message) const {
  destination.clear();
  const QString text = destinationPathBox_->text().trimmed();
  if (text.isEmpty()) {
    message = QStringLiteral("Choose an empty folder.");
    return false;
  }
  const QString absolute = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
  if (absolute.isEmpty()) {
    message = QStringLiteral("Invalid path.");
    return false;
  }
  if (!QFileInfo(absolute).isDir()) {
    message = QStringLiteral("Folder does not exist.");
    return false;
  }
  UniqueDir listing = UniqueDir::Open(QFile::encodeName(absolute).toStdString());
  if (!listing.IsOpen()) {
    message = QStringLiteral("Failed to read folder contents.");
    return false;
  }
  if (listing.Next() != nullptr) {
    message = QStringLiteral("Folder must be empty.");
    return false;
  }
  if (listing.Error() != 0) {
    message = QStringLiteral("Failed to read folder contents.");
    return false;
  }
  if (!IsBlank(workspaceRoot_)) {
    const QString root = QDir::cleanPath(QFileInfo(workspaceRoot_).absoluteFilePath());
    // As typed, and with every link resolved: a link that leads into the working folder must not
    // let the export write there.
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    const QString resolved = QFileInfo(absolute).canonicalFilePath();
    if (OutputFolderChoice::IsUnderDirectory(absolute, root) ||
        (!resolvedRoot.isEmpty() && OutputFolderChoice::IsUnderDirectory(resolved, resolvedRoot))) {
      message = QStringLiteral("Destination must be outside the workspace.");
      return false;
    }
  }
  destination = absolute;
  message = QStringLiteral("OK.");
  return true;
}

void CompareExportWindow::ValidateDestinationAndUpdateUi() {
  QString destination;
  QString message;
  bool ok = TryValidateDestination(destination, message);
  if (ok && !TargetIsComplete()) {
    message = QStringLiteral("Target snapshot is not selected.");
    ok = false;
  }
  destinationValidationText_->setText(message);
  exportButton_->setEnabled(ok && !IsRunning());
}

void CompareExportWindow::SetBanner(const QString& text) {
  if (IsBlank(text)) {
    banner_->hide();
    bannerText_->clear();
  } else {
    bannerText_->setText(text);
    banner_->show();
  }
}

void CompareExportWindow::ChooseFolderButton_Click() {
  try {
    const std::optional<QString> folder =
        picker_(this, QStringLiteral("Choose an empty destination folder (outside workspace)"));
    if (!folder || IsBlank(*folder)) return;
    destinationPathBox_->setText(*folder);
    ValidateDestinationAndUpdateUi();
    UpdateExportPlanText();
  } catch (const std::exception& error) {
    ShowSimpleError(kTitle, QString::fromUtf8(error.what()));
  }
}

void CompareExportWindow::ShowSimpleError(const QString& title, const QString& message) {
  MessageWindowOptions options;
  options.Title = title.isNull() ? QStringLiteral("Message") : title;
  options.Message = message;
  options.Buttons = MessageWindowButtons::Ok;
  options.Icon = MessageWindowIcon::Error;
  options.DefaultResult = MessageWindowResult::Ok;
  UserMessages::ShowMessage(this, options);
}

void CompareExportWindow::SetupSideContextMenus() {
  const auto build = [this](QFrame* card, bool left, std::vector<QAction*>& actions) {
    auto* restore = new QAction(QStringLiteral("Restore this side to workspace..."), card);
    auto* extract = new QAction(QStringLiteral("Extract this side..."), card);
    connect(restore, &QAction::triggered, this, [this, left] { RestoreSideToWorkspace(left); });
    connect(extract, &QAction::triggered, this, [this, left] { ExtractSide(left); });
    actions = {restore, extract};
    card->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(card, &QWidget::customContextMenuRequested, this, [card, restore, extract](const QPoint& at) {
      QMenu menu(card);
      menu.addAction(restore);
      menu.addAction(extract);
      menu.exec(card->mapToGlobal(at));
    });
  };
  build(snapshotPanelCard_, true, leftMenuActions_);
  build(targetPanelCard_, false, rightMenuActions_);
  UpdateSideContextMenus();
}

void CompareExportWindow::UpdateSideContextMenus() {
  const bool leftOk = CanOperateOnSide(GetCurrentLeftSide());
  const bool rightOk = CanOperateOnSide(GetCurrentRightSide());
  for (QAction* action : leftMenuActions_) action->setEnabled(leftOk);
  for (QAction* action : rightMenuActions_) action->setEnabled(rightOk);
}

bool CompareExportWindow::CanOperateOnSide(const CompareExportSide& side) const {
  return side.IsSnapshotSide() && !IsBlank(workspaceRoot_) && !IsBlank(GetEffectiveRelativePathForExport());
}

void CompareExportWindow::RestoreSideToWorkspace(bool left) {
  try {
    const CompareExportSide side = left ? GetCurrentLeftSide() : GetCurrentRightSide();
    if (!CanOperateOnSide(side)) return;
    // The window may have been closed while the restore ran.
    composition_.WorkspaceRestorePath->TryRestorePaths(
        this, workspaceRoot_, side.Space, {{GetEffectiveRelativePathForExport(), isDirectory_}},
        side.SnapshotId, [self = QPointer<CompareExportWindow>(this)](bool restored) {
          if (restored && self) self->close();
        });
  } catch (const std::exception& error) {
    ShowSimpleError(kTitle, QString::fromUtf8(error.what()));
  }
}

void CompareExportWindow::ExtractSide(bool left) {
  try {
    const CompareExportSide side = left ? GetCurrentLeftSide() : GetCurrentRightSide();
    if (!CanOperateOnSide(side)) return;
    composition_.WorkspaceOpenExtracted->TryExtractAndOpen(
        this, workspaceRoot_, side.Space, side.SnapshotId, GetEffectiveRelativePathForExport(), isDirectory_);
  } catch (const std::exception& error) {
    ShowSimpleError(kTitle, QString::fromUtf8(error.what()));
  }
}

void CompareExportWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && folderIcon_) {
    ApplyTheme();
  }
}

}  // namespace kovra::gui
