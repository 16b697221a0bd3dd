#include "gui/actions/WorkspaceGcAction.h"

#include "gui/actions/ActionUi.h"

namespace kovra::gui {

bool WorkspaceGcAction::TryGc(QWidget* control, const QString& workspace) {
  QWidget* owner = ActionUi::GetOwnerWindow(control);
  if (!ActionUi::EnsureWorkspaceReady(owner, workspace)) return false;
  WorkspaceCommandRunSpec spec;
  spec.Commands = &commands_;
  spec.Owner = owner;
  spec.WorkspacePath = workspace;
  spec.Arguments = BuildGcArgList();
  spec.ProgressTitle = QStringLiteral("Running GC...");
  spec.CanceledTitle = QStringLiteral("GC canceled");
  spec.FailedStatusTitle = QStringLiteral("GC failed");
  spec.FailedTitle = QStringLiteral("GC failed");
  spec.FailedMessage = [](int code) { return QStringLiteral("'kovra gc' returned exit code %1.").arg(code); };
  spec.SuccessTitle = QStringLiteral("GC completed");
  spec.SuccessMessage = QStringLiteral("Workspace garbage collection finished successfully.");
  spec.ErrorStatusTitle = QStringLiteral("GC error");
  spec.ErrorTitle = QStringLiteral("GC error");
  spec.ErrorMessage = QStringLiteral("An unexpected error occurred while running GC.");
  spec.ErrorDetails = &ActionUi::ErrorMessageText;
  return ActionUi::RunWorkspaceCommandWithProgress(spec);
}

}  // namespace kovra::gui
