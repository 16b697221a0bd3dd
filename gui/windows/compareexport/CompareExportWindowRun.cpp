#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <exception>
#include <memory>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/windows/compareexport/CompareExportEngine.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/windows/compareexport/CompareExportStaging.h"
#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/kit/dialogs/MessageWindow.h"

// The run behind Export: check, ask for a root export, stage, export, promote, clean up.
namespace kovra::gui {

void CompareExportWindow::ExportButton_Click() {
  if (runCancel_) {
    StopRun();
    return;
  }
  QString destination;
  QString message;
  if (!TryValidateDestination(destination, message)) {
    destinationValidationText_->setText(message);
    return;
  }
  destinationValidationText_->setText(message);
  if (isDirectory_ && GetEffectiveRelativePathForExport().trimmed().isEmpty() &&
      !ConfirmRootExport(destination)) {
    return;
  }

  exportButton_->setEnabled(false);
  cancelButton_->setText(QStringLiteral("Cancel"));
  runCancel_.emplace();
  const std::stop_token stop = runCancel_->get_token();
  const CompareExportJob job = BuildJob();
  const int failedStepsBefore = steps_->FailedSteps();
  SetBanner(QString());
  QString staging;
  try {
    staging = CompareExportStaging::CreateStagingFolder(destination);
  } catch (...) {
    EndExportRun(destination, staging, failedStepsBefore, std::current_exception());
    return;
  }
  // The engine is kept until the next export (it may be the caller of the end); this window
  // stays until the run has ended (closeEvent), and its steps, which the engine reports to, are
  // its children.
  exportEngine_ = std::make_unique<CompareExportEngine>(*composition_.Commands, *steps_);
  exportEngine_->Export(job, staging, stop,
                        [this, destination, staging, failedStepsBefore, stop](std::exception_ptr error) {
    if (!error) {
      try {
        CompareExportStaging::PromoteStagingFolder(staging, destination, stop);
      } catch (...) {
        error = std::current_exception();
      }
    }
    EndExportRun(destination, staging, failedStepsBefore, error);
  });
}

void CompareExportWindow::EndExportRun(const QString& destination, const QString& staging,
                                       int failedStepsBefore, std::exception_ptr error) {
  const bool promoted = !error;
  std::exception_ptr failure;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const OperationCanceledError&) {
    // Shown by the step that was cancelled, or by nothing at all when no step was open.
  } catch (...) {
    failure = std::current_exception();
  }
  if (!promoted && !staging.isEmpty()) ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(staging);
  steps_->CompleteCurrentAsCancelled();
  runCancel_.reset();

  exportButton_->setEnabled(true);
  cancelButton_->setText(QStringLiteral("Close"));
  cancelButton_->setEnabled(true);
  ValidateDestinationAndUpdateUi();
  if (deleteAfterRun_) {
    deleteLater();
    return;
  }
  // A failure that no step window reported (no target, a refused path, the staging folder or
  // the promotion) is shown here, so that no export ends without a word.
  if (failure && steps_->FailedSteps() == failedStepsBefore && isVisible()) {
    ShowSimpleError(QStringLiteral("Compare Export"), UserMessages::ErrorMessageText(failure));
  }
  if (promoted) ReportExported(destination);
}

void CompareExportWindow::ReportExported(const QString& destination) {
  // The folder now holds the export, so the destination check refuses it for the next one; the
  // status says why instead of reading as a failure.
  destinationValidationText_->setText(QStringLiteral("Exported to ") + destination + QLatin1Char('.'));
  emit Exported(destination);
  const QString openFailure = DesktopOpener::TryOpen(destination);
  if (!isVisible()) return;
  MessageWindowOptions options;
  options.Title = QStringLiteral("Compare export completed");
  options.Message = QStringLiteral("Exported to ") + destination + QLatin1Char('.');
  options.Details = QStringLiteral("Left:\n") + GetLeftFolderName() + QStringLiteral("\n\nRight:\n") +
                    GetRightFolderName();
  if (!openFailure.isEmpty()) {
    options.Details += QStringLiteral("\n\nThe folder could not be opened: ") + openFailure;
  }
  options.Icon = MessageWindowIcon::Info;
  UserMessages::ShowMessage(this, options);
}

void CompareExportWindow::CancelButton_Click() {
  if (runCancel_) {
    StopRun();
    return;
  }
  close();
}

void CompareExportWindow::StopRun() {
  if (!runCancel_) return;
  runCancel_->request_stop();
  // Stopping may take a while (a step removes what it wrote): nothing reads as still cancellable.
  cancelButton_->setEnabled(false);
  if (ProgressWindow* step = steps_->Current()) step->RequestCancel();
}

bool CompareExportWindow::ConfirmRootExport(const QString& destination) {
  MessageWindowOptions options;
  options.Title = QStringLiteral("Export entire project?");
  options.Message = QStringLiteral("This exports the project root. It may take a long time for large projects.");
  options.Details = QStringLiteral("Destination:\n") + destination + QStringLiteral("\n\nTarget:\n") +
                    (IsSnapshotTarget() ? QStringLiteral("Snapshot <-> Snapshot")
                                        : QStringLiteral("Snapshot <-> Workspace"));
  options.Buttons = MessageWindowButtons::YesNo;
  options.Icon = MessageWindowIcon::Warning;
  options.DefaultResult = MessageWindowResult::No;
  options.CancelResult = MessageWindowResult::No;
  return UserMessages::ShowMessage(this, options) == MessageWindowResult::Yes;
}

CompareExportJob CompareExportWindow::BuildJob() const {
  CompareExportJob job;
  job.WorkspaceRoot = workspaceRoot_;
  job.IsDirectory = isDirectory_;
  job.RelativePath = GetEffectiveRelativePathForExport();
  job.LeftSpace = left_.Space;
  job.LeftSnapshotId = left_.SnapshotId;
  job.LeftFilePath = left_.FilePath;
  job.RightFilePath = right_.FilePath;
  job.TargetIsWorkspace = !IsSnapshotTarget();
  job.WorkingFilePath = workingSide_.FilePath;
  job.TargetSpace = SelectedText(targetSpaceCombo_);
  job.TargetSnapshot = SelectedText(targetSnapshotCombo_);
  job.LeftFolderName = GetLeftFolderName();
  job.RightFolderName = GetRightFolderName();
  return job;
}

void CompareExportWindow::closeEvent(QCloseEvent* event) {
  if (runCancel_) {
    runCancel_->request_stop();
    steps_->CloseSilently();
    // The run still reports to this window: it goes only after the run has ended.
    if (testAttribute(Qt::WA_DeleteOnClose)) {
      setAttribute(Qt::WA_DeleteOnClose, false);
      deleteAfterRun_ = true;
    }
  }
  QDialog::closeEvent(event);
}

}  // namespace kovra::gui
