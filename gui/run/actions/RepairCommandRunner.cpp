#include "gui/run/actions/RepairCommandRunner.h"

#include <QLabel>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/run/actions/RepairCliOutputParser.h"

namespace kovra::gui {

std::optional<RepairCommandRun> RepairCommandRunner::Run(CommandService& commands, QWidget* owner,
                                                         const QString& workspace,
                                                         const QStringList& arguments,
                                                         const RepairRunTexts& texts) {
  const QString displayArguments = CommandLineFormatter::Format(arguments);
  std::stop_source cancel;
  const QPointer<QWidget> ownerWindow = owner;
  QPointer<ProgressWindow> progress = new ProgressWindow(owner);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(texts.ProgressTitle);
  const QMetaObject::Connection cancelling = QObject::connect(
      progress, &ProgressWindow::CancelRequested, progress, [&cancel] { cancel.request_stop(); });
  // The dialog may stay open after this run; its Cancel must not reach a source that is gone.
  const std::unique_ptr<void, std::function<void(void*)>> disconnect(
      &cancel, [cancelling](void*) { QObject::disconnect(cancelling); });
  progress->show();
  const auto finish = [&progress](const QString& heading) {
    if (!progress) return;
    progress->TitleText()->setText(heading);
    progress->FinishForUserClose();
  };

  RepairCommandRun run;
  try {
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
    run.Result = commands.Run(
        cmd,
        [&progress, &run](const CommandOutput& output) {
          if (output.Kind == CommandOutputKind::StdOut) run.StdOut.push_back(output);
          if (progress && !output.Text.isEmpty()) progress->AppendOutput(output.Text);
        },
        cancel.get_token());
  } catch (const CommandStartError& error) {
    finish(QStringLiteral("Failed to start"));
    UserMessages::Inform(ownerWindow, QStringLiteral("Failed to start kovra"),
                         QStringLiteral("The 'kovra' command could not be started."),
                         QStringLiteral("Working folder:\n") + workspace +
                         QStringLiteral("\n\nCommand:\nkovra ") + displayArguments +
                         QStringLiteral("\n\nError:\n") + QString::fromUtf8(error.what()) +
                         QStringLiteral("\n\nMake sure the CLI is installed and available in PATH."),
                     MessageWindowIcon::Error);
    return std::nullopt;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    finish(texts.FailedTitle);
    UserMessages::Inform(ownerWindow, texts.FailedTitle,
                         QStringLiteral("An unexpected error occurred while running the repair command."),
                         UserMessages::FullErrorText(error), MessageWindowIcon::Error);
    return std::nullopt;
  }

  const CommandResult& result = run.Result;
  if (result.WasCancelled) {
    if (progress) progress->CompleteCancelled();
    UserMessages::Inform(ownerWindow, texts.CanceledTitle, QStringLiteral("The command was canceled."),
                         CommandBlock(workspace, std::nullopt, displayArguments,
                                  RepairCliOutputParser::FormatTail(result.Tail, 80, 16000)),
                     MessageWindowIcon::Warning);
    return run;
  }
  const int code = result.ExitCode.value_or(-1);
  if (code == 0 || (code == 6 && texts.ExitSixSucceeds)) {
    if (progress) progress->CompleteSuccessAndClose();
    run.Succeeded = true;
    return run;
  }
  const QString codeText = QString::number(code);
  finish(texts.FailedTitle + QStringLiteral(" (exit code ") + codeText + QLatin1Char(')'));
  UserMessages::Inform(ownerWindow, texts.FailedTitle,
                       QStringLiteral("'kovra ") + texts.FailedCommandText +
                       QStringLiteral("' returned exit code ") + codeText + QLatin1Char('.'),
                   CommandBlock(workspace, std::nullopt, displayArguments,
                                RepairCliOutputParser::FormatTail(result.Tail, 160, 32000)),
                   MessageWindowIcon::Error);
  return run;
}

QString RepairCommandRunner::CommandBlock(const QString& workspace, const std::optional<QString>& space,
                                          const QString& displayArguments, const QString& tail) {
  QString block = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\n");
  if (space) block += QStringLiteral("Space:\n") + *space + QStringLiteral("\n\n");
  return block + QStringLiteral("Command:\nkovra ") + displayArguments +
         QStringLiteral("\n\nTAIL (truncated):\n") + tail;
}

}  // namespace kovra::gui
