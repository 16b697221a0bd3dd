#include "gui/actions/WorkspaceVerifyAction.h"

#include "gui/actions/ActionUi.h"

namespace kovra::gui {

bool WorkspaceVerifyAction::TryVerify(QWidget* control, const QString& workspace,
                                      const QString& space, const QString& selector) {
  QWidget* owner = ActionUi::GetOwnerWindow(control);
  if (!ActionUi::EnsureWorkspaceReady(owner, workspace)) return false;
  WorkspaceCommandRunSpec spec;
  spec.Commands = &commands_;
  spec.Owner = owner;
  spec.WorkspacePath = workspace;
  spec.Arguments = BuildVerifyArgList(space, selector);
  spec.ProgressTitle = QStringLiteral("Verifying...");
  spec.CanceledTitle = QStringLiteral("Verify canceled");
  spec.FailedStatusTitle = QStringLiteral("Verify failed");
  spec.FailedTitle = QStringLiteral("Verify failed");
  spec.FailedMessage = [](int code) {
    return QStringLiteral("'kovra verify' returned exit code %1.").arg(code);
  };
  spec.SuccessTitle = QStringLiteral("Verify completed");
  spec.SuccessMessage = QStringLiteral("Verify finished successfully.");
  spec.ErrorStatusTitle = QStringLiteral("Verify error");
  spec.ErrorTitle = QStringLiteral("Verify error");
  spec.ErrorMessage = QStringLiteral("An unexpected error occurred while verifying the snapshot.");
  return ActionUi::RunWorkspaceCommandWithProgress(spec);
}

QStringList WorkspaceVerifyAction::BuildVerifyArgList(const QString& space, const QString& selector) {
  QStringList args{QStringLiteral("verify")};
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  args << (selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed());
  return args;
}

}  // namespace kovra::gui
