#include "gui/run/actions/WorkspaceRestoreAction.h"

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/RestoreRunTexts.h"

namespace kovra::gui {

void WorkspaceRestoreAction::TryRestore(QWidget* control, const QString& workspace,
                                        const QString& space, const QString& selector, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  const QString snapshot = selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed();
  MessageWindowOptions confirm;
  confirm.Title = QStringLiteral("Confirm FULL restore");
  confirm.Message = QStringLiteral("This will restore the entire snapshot into the working folder:\n") +
                    SnapshotListItem::DescribeSelector(snapshot.toStdString()) +
                    QStringLiteral("\nExisting files may be overwritten.\nDo you want to continue?");
  confirm.Details = QStringLiteral("MODE: FULL RESTORE (entire snapshot)\n\nWorking folder:\n") + workspace +
                    QStringLiteral("\n\nSpace:\n") +
                    (space.trimmed().isEmpty() ? QStringLiteral("(auto)") : space) +
                    QStringLiteral("\n\nSnapshot selector:\n") + snapshot +
                    QStringLiteral("\n\nTip: Save current state before restore, if needed.");
  confirm.Buttons = MessageWindowButtons::YesNo;
  confirm.Icon = MessageWindowIcon::Warning;
  confirm.DefaultResult = MessageWindowResult::No;
  confirm.CancelResult = MessageWindowResult::No;
  if (UserMessages::ShowMessage(owner, confirm) != MessageWindowResult::Yes) return ReportDone(done, false);

  WorkspaceCommandRun run = RestoreRunTexts(QStringLiteral("Restoring."));
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildRestoreArgList(space, snapshot);
  WorkspaceCommandRunner::Start(run, std::move(done));
}

QStringList WorkspaceRestoreAction::BuildRestoreArgList(const QString& space, const QString& selector) {
  QStringList args{QStringLiteral("restore")};
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  args << (selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed());
  return args;
}

}  // namespace kovra::gui
