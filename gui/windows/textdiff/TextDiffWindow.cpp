#include "gui/windows/textdiff/TextDiffWindow.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QScrollBar>
#include <malloc.h>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/common/BackgroundRead.h"
#include "gui/run/compare/CompareTargetCombos.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/compare/SnapshotSelectorText.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/windows/textdiff/DiffOverviewBar.h"
#include "gui/windows/textdiff/TextDiffRowBuilder.h"
#include "gui/windows/textdiff/TextDiffRowStyle.h"
#include "gui/windows/textdiff/TextDiffRowsView.h"
#include "gui/windows/textdiff/TextDiffSideAge.h"
#include "gui/windows/textdiff/TextDiffSizeCheck.h"
#include "gui/windows/textdiff/TextDiffTexts.h"

namespace kovra::gui {

namespace {

const TextDiffRequest& Validated(const TextDiffRequest& request) {
  if (request.Left.FilePath.isNull() || request.Right.FilePath.isNull()) {
    throw ArgumentNullError("Both sides of a text comparison need a file path.", "FilePath");
  }
  return request;
}

const SnapshotCompareWindowComposition& RequireTextDiffComposition(
    const SnapshotCompareWindowComposition& composition) {
  if (!composition.Commands || !composition.IndexService) {
    throw ArgumentNullError("The text comparison needs a command runner and a snapshot index.", "composition");
  }
  return composition;
}

QString FirstNonBlank(std::initializer_list<QString> texts) {
  for (const QString& text : texts) {
    if (!text.trimmed().isEmpty()) return text;
  }
  return {};
}

}  // namespace

TextDiffWindow::TextDiffWindow(const TextDiffRequest& request,
                               const SnapshotCompareWindowComposition& composition, QWidget* owner)
    : QDialog(owner),
      composition_(RequireTextDiffComposition(composition)),
      current_(Validated(request)),
      left_(request.Left),
      right_(request.Right),
      working_(request.WorkspaceSide.value_or(request.Right)),
      workspaceRoot_(request.WorkspaceRoot),
      leftPath_(request.Left.FilePath),
      rightPath_(request.Right.FilePath) {
  relativePath_ = SnapshotMaterializer::NormalizeRelPathForCli(
      FirstNonBlank({request.Left.RelativePath, request.Right.RelativePath,
                     request.WorkspaceSide ? request.WorkspaceSide->RelativePath : QString()}));
  InitializeComponent();
  rows_->setFocus(Qt::OtherFocusReason);
  for (QComboBox* picker : {compareTargetCombo_, targetSpaceCombo_, targetSnapshotCombo_}) {
    picker->installEventFilter(this);
  }
  SetupSideContextMenus();
  connect(compareTargetCombo_, &QComboBox::currentIndexChanged, this, [this] { OnCompareTargetChanged(); });
  connect(targetSpaceCombo_, &QComboBox::currentIndexChanged, this, [this] { OnTargetSpaceChanged(); });
  connect(targetSnapshotCombo_, &QComboBox::currentIndexChanged, this, [this] { OnTargetSnapshotChanged(); });
  ApplyRequestToUi(current_);
  InitCompareTargetUi();
  SetStatus(QStringLiteral("Loading…"));
}

TextDiffWindow::~TextDiffWindow() {
  if (loadStop_) loadStop_->request_stop();
  CloseProgressWindowSilently();
  CleanupCompareTargetTempBestEffort();
  if (!closed_) ReleaseRows();
}

void TextDiffWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (loadStarted_) return;
  loadStarted_ = true;
  // After the window is on screen: the question and the progress dialog are modal to it.
  QMetaObject::invokeMethod(this, [this] { Load(); }, Qt::QueuedConnection);
}

void TextDiffWindow::done(int result) {
  if (!closed_) {
    closed_ = true;
    if (loadStop_) loadStop_->request_stop();
    if (targetRun_) targetRun_->Cancel();
    CloseProgressWindowSilently();
    CleanupCompareTargetTempBestEffort();
    ReleaseRows();
  }
  QDialog::done(result);
}

void TextDiffWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    ApplyThemeColors();
  }
}

bool TextDiffWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) return true;
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & Qt::AltModifier) return false;
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
      rows_->setFocus(Qt::OtherFocusReason);
      QCoreApplication::sendEvent(rows_, key);
      return true;
    case Qt::Key_Space:
      return false;
    default:
      // A closed box would pick the first item starting with a typed character.
      return !key->text().isEmpty() && key->text().front().isPrint();
  }
}

void TextDiffWindow::Load() {
  if (closed_) return;
  loadStop_.emplace();
  const int generation = ++loadGeneration_;
  try {
    SetBanner({});
    if (!ConfirmLargeTextDiffIfNeeded()) {
      FinishLoad();
      close();
      return;
    }
    if (closed_) {
      FinishLoad();
      return;
    }
    ShowProgressWindow();
    const bool light = TextDiffRowStyle::IsLightTheme();
    const std::stop_token token = loadStop_->get_token();
    const QString left = snapshotShownRight_ ? rightPath_ : leftPath_;
    const QString right = snapshotShownRight_ ? leftPath_ : rightPath_;
    BackgroundRead::Start(
        this,
        [left, right, token, light] {
          try {
            return TextDiffRowBuilder::BuildRows(left, right, token, light);
          } catch (const OperationCanceledError&) {
            // A window closed during its load: what the build had read goes back at once.
            ::malloc_trim(0);
            throw;
          }
        },
        [this, generation](TextDiffBuildResult result) {
          if (generation != loadGeneration_) return;
          if (closed_) {
            result = {};
            ReleaseRows();
          } else {
            ApplyBuildResult(std::move(result));
          }
          FinishLoad();
        },
        [this, generation](const std::exception_ptr& error) {
          if (generation == loadGeneration_) FailLoad(error);
        });
  } catch (...) {
    FailLoad(std::current_exception());
  }
}

void TextDiffWindow::FailLoad(const std::exception_ptr& error) {
  FinishLoad();
  try {
    std::rethrow_exception(error);
  } catch (const OperationCanceledError&) {
    close();
  } catch (const InvalidOperationError& failure) {
    ShowErrorAndClose(QString::fromStdString(failure.what()), QString::fromStdString(failure.what()));
  } catch (const std::exception& failure) {
    ShowErrorAndClose(QStringLiteral("Failed to open text diff."), QString::fromStdString(failure.what()));
  } catch (...) {
    ShowErrorAndClose(QStringLiteral("Failed to open text diff."), QStringLiteral("Unknown failure."));
  }
}

bool TextDiffWindow::ConfirmLargeTextDiffIfNeeded() {
  const std::int64_t left = TextDiffSizeCheck::LengthOrZero(leftPath_);
  const std::int64_t right = TextDiffSizeCheck::LengthOrZero(rightPath_);
  TextDiffSizeCheck::ThrowIfRefused(left, right);
  if (!TextDiffSizeCheck::NeedsConfirmation(left, right)) return true;
  MessageWindowOptions options;
  options.Title = QStringLiteral("Large text diff");
  options.Message = QStringLiteral(
      "This file is large. Opening a text diff may take time and use a lot of memory. Continue?");
  options.Details = TextDiffSizeCheck::ConfirmationDetails(leftPath_, rightPath_, left, right);
  options.Buttons = MessageWindowButtons::YesNo;
  options.Icon = MessageWindowIcon::Warning;
  options.DefaultResult = MessageWindowResult::No;
  options.CancelResult = MessageWindowResult::No;
  return MessageWindow::ShowInternal(this, options) == MessageWindowResult::Yes;
}

void TextDiffWindow::ShowProgressWindow() {
  if (progress_ != nullptr) return;
  auto* progress = new ProgressWindow(this);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(QStringLiteral("Loading text diff..."));
  connect(progress, &ProgressWindow::CancelRequested, this, [this] {
    if (loadStop_) loadStop_->request_stop();
  });
  progress->AppendOutput(QStringLiteral("Loading text diff…\n"));
  progress->AppendOutput(QStringLiteral("Snapshot : ") + leftPath_ + u'\n' + QStringLiteral("Target   : ") +
                         rightPath_ + u'\n');
  progress_ = progress;
  progress->open();
}

void TextDiffWindow::CloseProgressWindowSilently() {
  QPointer<ProgressWindow> progress = progress_;
  progress_ = nullptr;
  if (progress == nullptr) return;
  disconnect(progress, nullptr, this, nullptr);
  progress->FinishAndClose();
}

void TextDiffWindow::ApplyBuildResult(TextDiffBuildResult result) {
  rows_->SetRows(std::move(result.Rows));
  overview_->SetRows(std::move(result.Flags), result.RowCount);
  SetDiffStatsStatus(result.InsertedCount, result.DeletedCount, result.ModifiedCount, result.RowCount);
  if (result.TruncatedLineCount > 0) {
    SetBanner(QStringLiteral("Some long lines were truncated for display (%1).").arg(result.TruncatedLineCount));
  } else {
    SetBanner({});
  }
  rows_->SetMaxLineLength(result.MaxLineLength);
  loaded_ = true;
}

void TextDiffWindow::ReleaseRows() {
  rows_->SetRows({});
  overview_->SetRows({}, 0);
  // The rows were built on a pool thread, in that thread's allocator arena, and the allocator
  // keeps what is freed there: each comparison opened and closed would hold on to the memory of
  // its load. Giving it back keeps the program at one load at most.
  ::malloc_trim(0);
}

void TextDiffWindow::FinishLoad() {
  CloseProgressWindowSilently();
  loadStop_.reset();
  emit LoadFinished();
}

void TextDiffWindow::ShowErrorAndClose(const QString& message, const QString& systemMessage) {
  if (errorShown_) return;
  errorShown_ = true;
  CloseProgressWindowSilently();
  rows_->SetRows({});
  overview_->SetRows({}, 0);
  SetStatus(QStringLiteral("Failed"));
  SetBanner({});
  MessageWindowOptions options;
  options.Title = QStringLiteral("Text diff not available");
  options.Message = message;
  options.Details = QStringLiteral("Snapshot : ") + leftPath_ + u'\n' + QStringLiteral("Target   : ") + rightPath_ +
                    QStringLiteral("\n\n") + systemMessage;
  options.Buttons = MessageWindowButtons::Ok;
  options.Icon = MessageWindowIcon::Error;
  options.DefaultResult = MessageWindowResult::Ok;
  QPointer<TextDiffWindow> self(this);
  if (!closed_) MessageWindow::ShowInternal(this, options);
  if (self) close();
}

void TextDiffWindow::ApplyRequestToUi(const TextDiffRequest& request) {
  QString leftDisplay = SnapshotMaterializer::NormalizeRelPathForCli(request.Left.RelativePath);
  QString rightDisplay = SnapshotMaterializer::NormalizeRelPathForCli(request.Right.RelativePath);
  if (leftDisplay.isEmpty()) leftDisplay = TextDiffTexts::GetDisplayFileName(request.Left.FilePath);
  if (rightDisplay.isEmpty()) rightDisplay = TextDiffTexts::GetDisplayFileName(request.Right.FilePath);
  QString header = TextDiffTexts::GetDisplayFileName(rightDisplay.isEmpty() ? leftDisplay : rightDisplay);
  if (header.trimmed().isEmpty()) header = TextDiffTexts::GetDisplayFileName(request.Right.FilePath);
  headerText_->setText(header);

  snapshotSpaceCombo_->clear();
  snapshotSpaceCombo_->addItem(request.Left.Space);
  snapshotIdCombo_->clear();
  snapshotIdCombo_->addItem(SnapshotSelectorText::NormalizeForDisplay(request.Left.SnapshotId));

  const bool wasGuarded = selectionGuard_;
  selectionGuard_ = true;
  try {
    QString rightType;
    if (request.Right.IsSnapshotSide()) {
      if (compareTargetCombo_->currentIndex() != 1) compareTargetCombo_->setCurrentIndex(1);
      CompareTargetCombos::SetDropdownsToSnapshotEnabled(targetSpaceCombo_, targetSnapshotCombo_,
                                                         CompareTargetCombos::kWorkspacePlaceholder);
      const auto select = [](QComboBox* combo, const QString& text) {
        if (text.trimmed().isEmpty()) return;
        if (!CompareTargetCombos::ComboItemsContain(CompareTargetCombos::Items(combo), text)) {
          combo->clear();
          combo->addItem(text);
        }
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
      };
      select(targetSpaceCombo_, request.Right.Space);
      select(targetSnapshotCombo_, SnapshotSelectorText::NormalizeForDisplay(request.Right.SnapshotId));
      rightType = QStringLiteral("snapshot");
    } else {
      if (compareTargetCombo_->currentIndex() != 0) compareTargetCombo_->setCurrentIndex(0);
      CompareTargetCombos::SetDropdownsToWorkspace(targetSpaceCombo_, targetSnapshotCombo_);
      rightType = QStringLiteral("workspace");
    }
    snapshotShownRight_ = TextDiffSideAge::IsNewer(request.Left, request.Right);
    leftCompareTypeText_->setText(snapshotShownRight_ ? rightType : QStringLiteral("snapshot"));
    rightCompareTypeText_->setText(snapshotShownRight_ ? QStringLiteral("snapshot") : rightType);
  } catch (...) {
    selectionGuard_ = wasGuarded;
    throw;
  }
  selectionGuard_ = wasGuarded;

  snapshotFileText_->setText(leftDisplay);
  workspaceFileText_->setText(rightDisplay);
  // Each snapshot side read from an extracted copy says so, the left one as well as the right.
  const auto sizeText = [](const TextDiffSide& side) {
    const std::optional<qint64> size =
        side.SizeBytes ? side.SizeBytes : ComparisonLaunchPaths::TryGetFileSizeBytes(side.FilePath);
    if (!size) return QString();
    const QString text = QStringLiteral("Size: ") + TextDiffTexts::FormatBytes(*size);
    return side.IsSnapshotSide() && side.IsExtracted ? text + QStringLiteral(" (extracted)") : text;
  };
  snapshotSizeText_->setText(sizeText(request.Left));
  workspaceSizeText_->setText(sizeText(request.Right));
  KovraToolTipFactory::SetText(*snapshotFileText_, request.Left.FilePath);
  KovraToolTipFactory::SetText(*workspaceFileText_, request.Right.FilePath);
  ArrangeSideCards();
  UpdateSideContextMenus();
}

void TextDiffWindow::ArrangeSideCards() {
  auto* layout = qobject_cast<QBoxLayout*>(snapshotCard_->parentWidget()->layout());
  if (layout == nullptr) return;
  QWidget* const left = snapshotShownRight_ ? targetCard_ : snapshotCard_;
  QWidget* const right = snapshotShownRight_ ? snapshotCard_ : targetCard_;
  if (layout->indexOf(left) == 0) return;
  // The divider between the cards stays where it is.
  layout->removeWidget(left);
  layout->removeWidget(right);
  layout->insertWidget(0, left, 1);
  layout->addWidget(right, 1);
}

void TextDiffWindow::SetDiffStatsStatus(int inserted, int deleted, int modified, int lines) {
  insertedBadgeText_->setText(QStringLiteral("Inserted: %1").arg(inserted));
  deletedBadgeText_->setText(QStringLiteral("Deleted: %1").arg(deleted));
  modifiedBadgeText_->setText(QStringLiteral("Modified: %1").arg(modified));
  linesBadgeText_->setText(QStringLiteral("%1 lines").arg(lines));
  statusText_->clear();
  statusText_->hide();
  statsBadges_->show();
}

void TextDiffWindow::SetStatus(const QString& text) {
  statusText_->setText(text);
  statusText_->show();
  statsBadges_->hide();
}

void TextDiffWindow::SetBanner(const QString& text) {
  if (text.trimmed().isEmpty()) {
    bannerText_->clear();
    banner_->hide();
    return;
  }
  bannerText_->setText(text);
  banner_->show();
}

}  // namespace kovra::gui
