#include "gui/run/actions/WorkspaceFuseAction.h"

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"

namespace kovra::gui {

void WorkspaceFuseAction::TryFuse(QWidget* control, const QString& workspace,
                                  const QString& outputSpace, const QString& leftId,
                                  const QString& rightId, const QString& leftSpace,
                                  const QString& rightSpace, const QString& message, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  const QString output = outputSpace.trimmed();
  const QString left = leftId.trimmed();
  const QString right = rightId.trimmed();
  const auto refuse = [owner, &done](const QString& text, const QString& details) {
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"), text, details, MessageWindowIcon::Warning);
    return ReportDone(done, false);
  };
  if (output.isEmpty()) {
    return refuse(QStringLiteral("No output space is selected."), QStringLiteral("Select an output space and try again."));
  }
  if (left.isEmpty() || right.isEmpty()) {
    return refuse(QStringLiteral("LEFT and RIGHT are required."),
                  QStringLiteral("Select two different snapshots and try again."));
  }
  if (left == right) {
    return refuse(QStringLiteral("LEFT and RIGHT must be different."),
                  QStringLiteral("LEFT:\n") + left + QStringLiteral("\n\nRIGHT:\n") + right);
  }
  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildFuseArgList(left, right, leftSpace, rightSpace, output, message);
  run.ProgressTitle = QStringLiteral("Fusing...");
  run.CanceledTitle = QStringLiteral("Fuse canceled");
  run.FailedStatusTitle = QStringLiteral("Fuse failed");
  run.FailedTitle = QStringLiteral("Fuse failed");
  run.FailedMessage = [](int code) { return QStringLiteral("'kovra fuse' returned exit code %1.").arg(code); };
  run.SuccessTitle = QStringLiteral("Fuse completed");
  run.SuccessMessage = QStringLiteral("Fuse finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("Fuse error");
  run.ErrorTitle = QStringLiteral("Fuse error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while fusing snapshots.");
  run.SuccessTailLines = 100;
  run.SuccessTailChars = 20000;
  WorkspaceCommandRunner::Start(run, std::move(done));
}

QStringList WorkspaceFuseAction::BuildFuseArgList(const QString& leftId, const QString& rightId,
                                                  const QString& leftSpace, const QString& rightSpace,
                                                  const QString& outputSpace, const QString& message) {
  const QString output = outputSpace.trimmed();
  QStringList args{QStringLiteral("fuse"), leftId, rightId, QStringLiteral("-o"), output};
  const auto side = [&](const char* option, const QString& space) {
    const QString trimmed = space.trimmed();
    if (!trimmed.isEmpty() && trimmed.compare(output, Qt::CaseInsensitive) != 0) {
      args << QString::fromLatin1(option) << trimmed;
    }
  };
  side("-l", leftSpace);
  side("-r", rightSpace);
  if (!message.trimmed().isEmpty()) args << QStringLiteral("--message") << message.trimmed();
  return args;
}

}  // namespace kovra::gui
