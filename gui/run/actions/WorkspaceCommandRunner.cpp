#include "gui/run/actions/WorkspaceCommandRunner.h"

#include <QLabel>

#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/run/actions/OwnerLeaving.h"
#include "gui/run/commands/CommandErrorLine.h"
#include "gui/run/commands/CommandTail.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/run/commands/ProgressWindowFeed.h"

namespace kovra::gui {

void WorkspaceCommandRunner::Start(const WorkspaceCommandRun& run, ActionDone done) {
  (new WorkspaceCommandRunner(run, std::move(done)))->Begin();
}

WorkspaceCommandRunner::WorkspaceCommandRunner(const WorkspaceCommandRun& run, ActionDone done)
    : run_(run),
      done_(std::move(done)),
      owner_(run.Owner),
      displayArguments_(CommandLineFormatter::Format(run.Arguments)) {
  focusReturn_.emplace();
}

WorkspaceCommandRunner::~WorkspaceCommandRunner() = default;

void WorkspaceCommandRunner::Begin() {
  progress_ = new ProgressWindow(owner_);
  progress_->setAttribute(Qt::WA_DeleteOnClose);
  progress_->setWindowTitle(run_.ProgressTitle);
  CommandLine cmd;
  cmd.FileName = QStringLiteral("kovra");
  cmd.ArgumentList = run_.Arguments;
  cmd.WorkingDirectory = run_.WorkspacePath;
  command_ = run_.Commands->Prepare(cmd, nullptr);
  // The dialog may stay open after this run; its cancel must not reach a finished one.
  connect(progress_, &ProgressWindow::CancelRequested, command_.get(), &CommandRun::Cancel);
  connect(command_.get(), &CommandRun::OutputReady, this, [this](const CommandOutput& output) {
    if (progress_) ProgressWindowFeed::Append(*progress_, output, CommandReadMode::Line);
  });
  connect(command_.get(), &CommandRun::Waiting, progress_, &ProgressWindow::ShowWaiting);
  connect(command_.get(), &CommandRun::Finished, this, &WorkspaceCommandRunner::OnFinished);
  // The window that ran the command has gone with its runner: nobody waits for an outcome.
  connect(command_.get(), &CommandRun::Abandoned, this, &QObject::deleteLater);
  progress_->show();
  command_->Start();
}

void WorkspaceCommandRunner::OnFinished(const CommandResult& result) {
  bool succeeded = false;
  try {
    succeeded = result.Error ? (ReportError(result.Error), false) : Report(result);
  } catch (...) {
    ReportError(std::current_exception());
  }
  // The focus returns before the caller reacts (a reload may move it on purpose).
  focusReturn_.reset();
  const ActionDone done = std::move(done_);
  deleteLater();
  if (done) done(succeeded);
}

bool WorkspaceCommandRunner::Report(const CommandResult& result) {
  if (result.WasCancelled) {
    // The message tells of the cancellation, with the output in its details: a dialog left open
    // behind it under the title of a running command would say the command still runs.
    if (progress_) progress_->FinishAndClose();
    UserMessages::ShowCommandResult(owner_, run_.CanceledTitle, QStringLiteral("The command was canceled."),
                                MessageWindowIcon::Warning, run_.WorkspacePath, displayArguments_,
                                CommandTail::Format(result.Tail, 60, 12000));
    return false;
  }
  const int code = result.ExitCode.value_or(-1);
  if (code != 0) {
    FinishDialog(run_.FailedStatusTitle + QStringLiteral(" (exit code ") + QString::number(code) +
                 QLatin1Char(')'));
    Report(run_.FailedTitle, CommandErrorLine::Beneath(run_.FailedMessage(code), result.Tail),
           MessageWindowIcon::Error, {},
           CommandTail::Format(result.Tail, 120, 24000));
    // Back above its owner, which the message's end activated.
    if (progress_) progress_->raise();
    return false;
  }
  if (run_.VerifySuccess) {
    if (const std::optional<IncompleteRun> incomplete = run_.VerifySuccess()) {
      FinishDialog(incomplete->StatusTitle);
      Report(incomplete->Title, incomplete->Message, MessageWindowIcon::Warning, {},
             CommandTail::Format(result.Tail, 120, 24000));
      return false;
    }
  }
  if (progress_) progress_->FinishAndClose();
  const SuccessNote note = run_.OnSuccess ? run_.OnSuccess() : SuccessNote{};
  Report(run_.SuccessTitle, run_.SuccessMessage, note.Icon, note.Text,
         CommandTail::Format(result.Tail, run_.SuccessTailLines, run_.SuccessTailChars));
  return true;
}

void WorkspaceCommandRunner::ReportError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CommandStartError& startError) {
    FinishDialog(QStringLiteral("Failed to start"));
    UserMessages::InformStartFailed(owner_, run_.WorkspacePath, displayArguments_, startError);
  } catch (...) {
    FinishDialog(run_.ErrorStatusTitle);
    try {
      UserMessages::Inform(owner_, run_.ErrorTitle, run_.ErrorMessage,
                       run_.ErrorDetails ? run_.ErrorDetails(error) : UserMessages::FullErrorText(error),
                       MessageWindowIcon::Error);
    } catch (...) {
      // A failing report must not leave the frame: the caller only sees false.
    }
  }
}

void WorkspaceCommandRunner::FinishDialog(const QString& heading) {
  if (!progress_) return;
  progress_->TitleText()->setText(heading);
  progress_->FinishForUserClose();
  // The dialog stays for the user, but not past the window whose run it tells of.
  OwnerLeaving::Watch(owner_, progress_, [dialog = progress_] {
    if (dialog) dialog->close();
  });
}

void WorkspaceCommandRunner::Report(const QString& title, const QString& message,
                                    MessageWindowIcon icon, const QString& note,
                                    const QString& tail) {
  MessageWindowOptions options;
  options.Title = title;
  options.Message = message;
  options.Icon = icon;
  options.Details = UserMessages::ResultDetails(run_.WorkspacePath, run_.OutputFolder, displayArguments_,
                                            note, tail);
  UserMessages::ShowMessage(owner_, options);
}

}  // namespace kovra::gui
