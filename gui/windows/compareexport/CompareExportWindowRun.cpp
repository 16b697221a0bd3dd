#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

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
    runCancel_->request_stop();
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
  // The run holds the runner for as long as it lasts, whatever happens to this window.
  const std::shared_ptr<CommandService> commands = composition_.Commands;
  QString staging;
  bool promoted = false;
  std::exception_ptr failure;
  try {
    SetBanner(QString());
    staging = CompareExportStaging::CreateStagingFolder(destination);
    CompareExportEngine(*commands, *steps_).Export(job, staging, stop);
    CompareExportStaging::PromoteStagingFolder(staging, destination, stop);
    promoted = true;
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
  if (promoted) {
    emit Exported(destination);
    DesktopOpener::TryOpen(destination);
  }
}

void CompareExportWindow::CancelButton_Click() {
  if (runCancel_) {
    runCancel_->request_stop();
    return;
  }
  close();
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
    // The run is still on the stack below this event: the window goes only after it has ended.
    if (testAttribute(Qt::WA_DeleteOnClose)) {
      setAttribute(Qt::WA_DeleteOnClose, false);
      deleteAfterRun_ = true;
    }
  }
  QDialog::closeEvent(event);
}

}  // namespace kovra::gui
