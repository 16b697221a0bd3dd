#include "gui/run/actions/WorkspaceActivityAction.h"

#include <QFileInfo>

#include "core/common/KovraPaths.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandStartError.h"

namespace kovra::gui {

void WorkspaceActivityAction::TryVerify(QWidget* owner, const QString& workspace, ActionDone done) {
  return Run(owner, workspace, BuildVerifyArgList(), QStringLiteral("verify"),
             QStringLiteral("Verifying activity..."), QStringLiteral("Activity verified"),
             QStringLiteral("Activity hash chain verification finished successfully."),
             QStringLiteral("verifying"), std::move(done));
}

void WorkspaceActivityAction::TryPrune(QWidget* owner, const QString& workspace, ActionDone done) {
  return Run(owner, workspace, BuildPruneArgList(), QStringLiteral("prune"),
             QStringLiteral("Pruning activity..."), QStringLiteral("Activity pruned"),
             QStringLiteral("Activity pruning finished successfully."), QStringLiteral("pruning"), std::move(done));
}

void WorkspaceActivityAction::TryClear(QWidget* owner, const QString& workspace, ActionDone done) {
  return Run(owner, workspace, BuildClearArgList(), QStringLiteral("clear"),
             QStringLiteral("Clearing activity..."), QStringLiteral("Activity cleared"),
             QStringLiteral("Activity clear finished successfully."), QStringLiteral("clearing"), std::move(done));
}

void WorkspaceActivityAction::Run(QWidget* control, const QString& workspace,
                                  const QStringList& arguments, const QString& verb,
                                  const QString& progressTitle, const QString& successTitle,
                                  const QString& successMessage, const QString& errorGerund, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  const QString titleVerb = QStringLiteral("Activity ") + verb;
  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = arguments;
  run.ProgressTitle = progressTitle;
  run.CanceledTitle = titleVerb + QStringLiteral(" canceled");
  run.FailedStatusTitle = titleVerb + QStringLiteral(" failed");
  run.FailedTitle = run.FailedStatusTitle;
  const QString display = CommandLineFormatter::Format(arguments);
  run.FailedMessage = [display](int code) {
    return QStringLiteral("'kovra %1' returned exit code %2.").arg(display).arg(code);
  };
  run.SuccessTitle = successTitle;
  run.SuccessMessage = successMessage;
  run.ErrorStatusTitle = titleVerb + QStringLiteral(" error");
  run.ErrorTitle = run.ErrorStatusTitle;
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while %1 activity.").arg(errorGerund);
  run.ErrorDetails = &UserMessages::ErrorMessageText;
  WorkspaceCommandRunner::Start(run, std::move(done));
}

bool WorkspaceActivityAction::TryOpenSettingsJson(QWidget* owner, const QString& workspace) {
  return TryOpen(owner, workspace, false);
}

bool WorkspaceActivityAction::TryOpenActivityFolder(QWidget* owner, const QString& workspace) {
  return TryOpen(owner, workspace, true);
}

bool WorkspaceActivityAction::TryOpen(QWidget* control, const QString& workspace, bool folder) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return false;
  const std::string trimmed = workspace.trimmed().toStdString();
  const QString path = QString::fromStdString(folder ? KovraPaths::GetActivityRoot(trimmed)
                                                     : paths_.GetActivitySettingsPath(trimmed));
  const QFileInfo info(path);
  if (folder ? !info.isDir() : !info.isFile()) {
    UserMessages::Inform(owner,
                     folder ? QStringLiteral("Activity folder not found") : QStringLiteral("Activity settings not found"),
                     folder ? QStringLiteral("No activity folder exists for this workspace yet.")
                            : QStringLiteral("Activity settings.json has not been created yet."),
                     path, MessageWindowIcon::Info);
    return false;
  }
  try {
    DesktopOpener::Open(path);
    return true;
  } catch (const CommandStartError& error) {
    UserMessages::Inform(owner,
                     folder ? QStringLiteral("Open activity folder failed") : QStringLiteral("Open activity settings failed"),
                     folder ? QStringLiteral("The activity folder could not be opened.")
                            : QStringLiteral("Activity settings.json could not be opened."),
                     QStringLiteral("Path:\n") + path + QStringLiteral("\n\nError:\n") + QString::fromUtf8(error.what()),
                     MessageWindowIcon::Error);
    return false;
  }
}

}  // namespace kovra::gui
