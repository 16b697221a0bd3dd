#include "gui/run/actions/RepairCommandRunner.h"

#include <QLabel>
#include <chrono>

#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/OwnerLeaving.h"
#include "gui/run/commands/CommandErrorLine.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/run/commands/ProgressWindowFeed.h"
#include "gui/run/actions/RepairCliOutputParser.h"

namespace kovra::gui {

void RepairCommandRunner::Start(CommandService& commands, QWidget* owner, const QString& workspace,
                                const QStringList& arguments, const RepairRunTexts& texts,
                                RepairRunDone done) {
  auto* runner = new RepairCommandRunner(owner, workspace, arguments, texts, std::move(done));
  CommandLine cmd;
  cmd.FileName = QStringLiteral("kovra");
  cmd.ArgumentList = arguments;
  cmd.WorkingDirectory = workspace;
  CommandOutputOptions options;
  options.ReadMode = CommandReadMode::Line;
  // Every line reaches the dialog as it comes; the repair runs print little.
  options.ProgressFlushInterval = std::chrono::milliseconds(0);
  options.MaxBufferedItems = 10000;
  cmd.OutputOptions = options;
  runner->command_ = commands.Prepare(cmd, nullptr);
  runner->Begin();
}

RepairCommandRunner::RepairCommandRunner(QWidget* owner, const QString& workspace,
                                         const QStringList& arguments, const RepairRunTexts& texts,
                                         RepairRunDone done)
    : owner_(owner),
      workspace_(workspace),
      displayArguments_(CommandLineFormatter::Format(arguments)),
      texts_(texts),
      done_(std::move(done)) {}

RepairCommandRunner::~RepairCommandRunner() = default;

void RepairCommandRunner::Begin() {
  progress_ = new ProgressWindow(owner_);
  progress_->setAttribute(Qt::WA_DeleteOnClose);
  progress_->setWindowTitle(texts_.ProgressTitle);
  // The dialog may stay open after this run; its Cancel must not reach a finished one.
  connect(progress_, &ProgressWindow::CancelRequested, command_.get(), &CommandRun::Cancel);
  connect(command_.get(), &CommandRun::OutputReady, this, [this](const CommandOutput& output) {
    if (output.Kind == CommandOutputKind::StdOut) run_.StdOut.push_back(output);
    if (progress_) ProgressWindowFeed::Append(*progress_, output, CommandReadMode::Line);
  });
  connect(command_.get(), &CommandRun::Waiting, progress_, &ProgressWindow::ShowWaiting);
  connect(command_.get(), &CommandRun::Finished, this, &RepairCommandRunner::OnFinished);
  // The window that ran the command has gone with its runner: nobody waits for an outcome.
  connect(command_.get(), &CommandRun::Abandoned, this, &QObject::deleteLater);
  OwnerLeaving::Watch(owner_, this, [this] { Detach(); });
  progress_->show();
  command_->Start();
}

void RepairCommandRunner::Detach() {
  if (detached_) return;
  detached_ = true;
  done_ = {};
  // The dialog belongs to the window that closed; it refuses to close while its run lives.
  if (progress_) progress_->deleteLater();
  command_->Cancel();
}

void RepairCommandRunner::OnFinished(const CommandResult& result) {
  deleteLater();
  if (detached_) return;
  std::optional<RepairCommandRun> run;
  try {
    if (result.Error) {
      ReportError(result.Error);
    } else {
      run = Report(result);
    }
  } catch (...) {
    ReportError(std::current_exception());
    run.reset();
  }
  const RepairRunDone done = std::move(done_);
  if (done) done(std::move(run));
}

std::optional<RepairCommandRun> RepairCommandRunner::Report(const CommandResult& result) {
  run_.Result = result;
  if (result.WasCancelled) {
    // The message below tells of the cancellation: the dialog does not stay behind it.
    if (progress_) progress_->FinishAndClose();
    UserMessages::Inform(owner_, texts_.CanceledTitle, QStringLiteral("The command was canceled."),
                     CommandBlock(workspace_, std::nullopt, displayArguments_,
                                  RepairCliOutputParser::FormatTail(result.Tail, 80, 16000)),
                     MessageWindowIcon::Warning);
    return std::move(run_);
  }
  const int code = result.ExitCode.value_or(-1);
  if (code == 0 || (code == 6 && texts_.ExitSixSucceeds)) {
    if (progress_) progress_->FinishAndClose();
    run_.Succeeded = true;
    return std::move(run_);
  }
  const QString codeText = QString::number(code);
  FinishDialog(texts_.FailedTitle + QStringLiteral(" (exit code ") + codeText + QLatin1Char(')'));
  const QString message = QStringLiteral("'kovra ") + texts_.FailedCommandText + QStringLiteral("' returned exit code ") +
                    codeText + QLatin1Char('.');
  QString reason = CommandErrorLine::From(result.Tail);
  if (reason.isEmpty() && texts_.FindingsOnStdOut) {
    reason = CommandErrorLine::From(run_.StdOut, CommandOutputKind::StdOut);
  }
  UserMessages::Inform(owner_, texts_.FailedTitle, CommandErrorLine::Beneath(message, reason),
                   CommandBlock(workspace_, std::nullopt, displayArguments_,
                                RepairCliOutputParser::FormatTail(result.Tail, 160, 32000)),
                   MessageWindowIcon::Error);
  // Back above its owner, which the message's end activated.
  if (progress_) progress_->raise();
  return std::move(run_);
}

void RepairCommandRunner::ReportError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CommandStartError& startError) {
    FinishDialog(QStringLiteral("Failed to start"));
    UserMessages::InformStartFailed(owner_, workspace_, displayArguments_, startError);
  } catch (...) {
    FinishDialog(texts_.FailedTitle);
    try {
      UserMessages::Inform(owner_, texts_.FailedTitle,
                       QStringLiteral("An unexpected error occurred while running the repair command."),
                       UserMessages::FullErrorText(error), MessageWindowIcon::Error);
    } catch (...) {
      // A failing report must not leave the runner: the caller only sees no run.
    }
  }
}

void RepairCommandRunner::FinishDialog(const QString& heading) {
  if (!progress_) return;
  progress_->TitleText()->setText(heading);
  progress_->FinishForUserClose();
  // The dialog stays for the user, but not past the window whose run it tells of.
  OwnerLeaving::Watch(owner_, progress_, [dialog = progress_] {
    if (dialog) dialog->close();
  });
}

QString RepairCommandRunner::CommandBlock(const QString& workspace, const std::optional<QString>& space,
                                          const QString& displayArguments, const QString& tail) {
  QString block = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\n");
  if (space) block += QStringLiteral("Space:\n") + *space + QStringLiteral("\n\n");
  return block + QStringLiteral("Command:\nkovra ") + displayArguments +
         QStringLiteral("\n\nTAIL (truncated):\n") + tail;
}

}  // namespace kovra::gui
