#include "gui/run/actions/ActionUi.h"

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <stop_token>

#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/common/FocusReturn.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/kit/dialogs/UserMessages.h"

namespace kovra::gui {

namespace {

QString ExitCodeText(int code) { return QString::number(code); }

}  // namespace

bool ActionUi::RunWorkspaceCommandWithProgress(const WorkspaceCommandRun& run) {
  const FocusReturn focusReturn;
  std::stop_source cancel;
  const QPointer<QWidget> owner = run.Owner;
  QPointer<ProgressWindow> progress = new ProgressWindow(owner);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(run.ProgressTitle);
  const QMetaObject::Connection cancelling = QObject::connect(
      progress, &ProgressWindow::CancelRequested, progress, [&cancel] { cancel.request_stop(); });
  // The dialog may stay open after this run; its cancel must not reach a finished one.
  const std::unique_ptr<void, std::function<void(void*)>> disconnect(
      &cancel, [cancelling](void*) { QObject::disconnect(cancelling); });
  progress->show();
  const QString displayArguments = CommandLineFormatter::Format(run.Arguments);
  const auto finish = [&progress](const QString& heading) {
    if (!progress) return;
    progress->TitleText()->setText(heading);
    progress->FinishForUserClose();
  };
  try {
    CommandLine cmd;
    cmd.FileName = QStringLiteral("kovra");
    cmd.ArgumentList = run.Arguments;
    cmd.WorkingDirectory = run.WorkspacePath;
    const CommandResult result = run.Commands->Run(
        cmd,
        [&progress](const CommandOutput& output) {
          if (progress && !output.Text.isEmpty()) progress->AppendOutput(output.Text);
        },
        cancel.get_token());
    if (result.WasCancelled) {
      if (progress) progress->CompleteCancelled();
      UserMessages::ShowCommandResult(owner, run.CanceledTitle, QStringLiteral("The command was canceled."),
                        MessageWindowIcon::Warning, run.WorkspacePath, displayArguments,
                        FormatTail(result.Tail, 60, 12000));
      return false;
    }
    const int code = result.ExitCode.value_or(-1);
    const auto report = [&](const QString& title, const QString& message, MessageWindowIcon icon,
                             const QString& note, const QString& tail) {
      MessageWindowOptions options;
      options.Title = title;
      options.Message = message;
      options.Icon = icon;
      options.Details =
          UserMessages::ResultDetails(run.WorkspacePath, run.OutputFolder, displayArguments, note, tail);
      UserMessages::ShowMessage(owner, options);
    };
    if (code != 0) {
      finish(run.FailedStatusTitle + QStringLiteral(" (exit code ") + ExitCodeText(code) +
             QLatin1Char(')'));
      report(run.FailedTitle, run.FailedMessage(code), MessageWindowIcon::Error, {},
             FormatTail(result.Tail, 120, 24000));
      return false;
    }
    if (run.VerifySuccess) {
      if (const std::optional<IncompleteRun> incomplete = run.VerifySuccess()) {
        finish(incomplete->StatusTitle);
        report(incomplete->Title, incomplete->Message, MessageWindowIcon::Warning, {},
               FormatTail(result.Tail, 120, 24000));
        return false;
      }
    }
    if (progress) progress->CompleteSuccessAndClose();
    const SuccessNote note = run.OnSuccess ? run.OnSuccess() : SuccessNote{};
    report(run.SuccessTitle, run.SuccessMessage, note.Icon, note.Text,
           FormatTail(result.Tail, run.SuccessTailLines, run.SuccessTailChars));
    return true;
  } catch (const CommandStartError& error) {
    finish(QStringLiteral("Failed to start"));
    UserMessages::Inform(owner, QStringLiteral("Failed to start kovra"),
           QStringLiteral("The 'kovra' command could not be started."),
           QStringLiteral("Working folder:\n") + run.WorkspacePath + QStringLiteral("\n\nCommand:\nkovra ") +
               displayArguments + QStringLiteral("\n\nError:\n") + QString::fromUtf8(error.what()) +
               QStringLiteral("\n\nMake sure the CLI is installed and available in PATH."),
           MessageWindowIcon::Error);
    return false;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    finish(run.ErrorStatusTitle);
    try {
      UserMessages::Inform(owner, run.ErrorTitle, run.ErrorMessage,
             run.ErrorDetails ? run.ErrorDetails(error) : UserMessages::FullErrorText(error),
             MessageWindowIcon::Error);
    } catch (...) {
      // A failing report must not leave the frame: the caller only sees false.
    }
    return false;
  }
}

QString ActionUi::FormatTail(const std::vector<CommandOutput>& tail, int maxLines, int maxChars) {
  if (tail.empty()) return QStringLiteral("(no output)");
  const std::size_t window = static_cast<std::size_t>(std::max(1, maxLines));
  const std::size_t start = tail.size() > window ? tail.size() - window : 0;
  QString text;
  for (std::size_t i = start; i < tail.size(); ++i) {
    if (text.size() + tail[i].Text.size() + 2 > maxChars) {
      text += QStringLiteral("...(truncated)\n");
      break;
    }
    text += tail[i].Text + QLatin1Char('\n');
  }
  return text;
}

}  // namespace kovra::gui
