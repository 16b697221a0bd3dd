#include "gui/run/actions/WorkspaceGcAction.h"

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"

namespace kovra::gui {

void WorkspaceGcAction::TryGc(QWidget* control, const QString& workspace, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildGcArgList();
  run.ProgressTitle = QStringLiteral("Running GC...");
  run.CanceledTitle = QStringLiteral("GC canceled");
  run.FailedStatusTitle = QStringLiteral("GC failed");
  run.FailedTitle = QStringLiteral("GC failed");
  run.FailedMessage = [](int code) { return QStringLiteral("'kovra gc' returned exit code %1.").arg(code); };
  run.SuccessTitle = QStringLiteral("GC completed");
  run.SuccessMessage = QStringLiteral("Workspace garbage collection finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("GC error");
  run.ErrorTitle = QStringLiteral("GC error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while running GC.");
  run.ErrorDetails = &UserMessages::ErrorMessageText;
  WorkspaceCommandRunner::Start(run, std::move(done));
}

}  // namespace kovra::gui
