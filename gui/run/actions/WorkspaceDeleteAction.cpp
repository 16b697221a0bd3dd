#include "gui/run/actions/WorkspaceDeleteAction.h"

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"

namespace kovra::gui {

void WorkspaceDeleteAction::TryDelete(QWidget* control, const QString& workspace,
                                      const QString& space, const QString& selector, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  const QString spaceName = space.trimmed();
  const QString snapshot = selector.trimmed();
  if (spaceName.isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"), QStringLiteral("No space is selected."),
                     QStringLiteral("Select a space and try again."), MessageWindowIcon::Warning);
    return ReportDone(done, false);
  }
  if (snapshot.isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"), QStringLiteral("No snapshot is selected."),
                     QStringLiteral("Select a snapshot and try again."), MessageWindowIcon::Warning);
    return ReportDone(done, false);
  }
  MessageWindowOptions confirm;
  confirm.Title = QStringLiteral("Confirm delete");
  // The snapshot is named where the eye falls, not only under Details: the user confirms what
  // goes, whichever card or selection asked for it.
  confirm.Message = QStringLiteral("This will permanently delete this snapshot:\n") +
                    SnapshotListItem::DescribeSelector(snapshot.toStdString()) +
                    QStringLiteral("\nThis cannot be undone.\nDo you want to continue?");
  confirm.Buttons = MessageWindowButtons::YesNo;
  confirm.Icon = MessageWindowIcon::Warning;
  confirm.DefaultResult = MessageWindowResult::No;
  confirm.CancelResult = MessageWindowResult::No;
  confirm.Details = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace:\n") +
                    spaceName + QStringLiteral("\n\nSelector:\n") + snapshot +
                    QStringLiteral("\n\nIt deletes:\n- snapshots/") + spaceName +
                    QStringLiteral("/<id>/... (entire snapshot directory)\n- "
                                   "store/manifests/manifest.db\n\nIt NEVER deletes CAS chunk "
                                   "files (.zst).");
  if (UserMessages::ShowMessage(owner, confirm) != MessageWindowResult::Yes) return ReportDone(done, false);

  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildDeleteArgList(spaceName, snapshot);
  run.ProgressTitle = QStringLiteral("Deleting...");
  run.CanceledTitle = QStringLiteral("Delete canceled");
  run.FailedStatusTitle = QStringLiteral("Delete failed");
  run.FailedTitle = QStringLiteral("Delete failed");
  run.FailedMessage = [](int code) {
    return QStringLiteral("'kovra delete' returned exit code %1.").arg(code);
  };
  run.SuccessTitle = QStringLiteral("Delete completed");
  run.SuccessMessage = QStringLiteral("Delete finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("Delete error");
  run.ErrorTitle = QStringLiteral("Delete error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while deleting the snapshot.");
  WorkspaceCommandRunner::Start(run, std::move(done));
}

QStringList WorkspaceDeleteAction::BuildDeleteArgList(const QString& space, const QString& selector) {
  QStringList args{QStringLiteral("delete"),
                   selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed()};
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  return args;
}

}  // namespace kovra::gui
