#include "gui/run/actions/WorkspaceVerifyAction.h"

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"

namespace kovra::gui {

void WorkspaceVerifyAction::TryVerify(QWidget* control, const QString& workspace,
                                      const QString& space, const QString& selector, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildVerifyArgList(space, selector);
  run.ProgressTitle = QStringLiteral("Verifying...");
  run.CanceledTitle = QStringLiteral("Verify canceled");
  run.FailedStatusTitle = QStringLiteral("Verify failed");
  run.FailedTitle = QStringLiteral("Verify failed");
  run.FailedMessage = [](int code) {
    return QStringLiteral("'kovra verify' returned exit code %1.").arg(code);
  };
  run.SuccessTitle = QStringLiteral("Verify completed");
  run.SuccessMessage = QStringLiteral("Verify finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("Verify error");
  run.ErrorTitle = QStringLiteral("Verify error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while verifying the snapshot.");
  WorkspaceCommandRunner::Start(run, std::move(done));
}

QStringList WorkspaceVerifyAction::BuildVerifyArgList(const QString& space, const QString& selector) {
  QStringList args{QStringLiteral("verify")};
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  args << (selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed());
  return args;
}

}  // namespace kovra::gui
