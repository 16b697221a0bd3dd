#include "gui/run/actions/WorkspaceAutonoteAction.h"

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"

namespace kovra::gui {

namespace {

void Refuse(QWidget* owner, const QString& message, const QString& details) {
  UserMessages::Inform(owner, QStringLiteral("AutoNote"), message, details, MessageWindowIcon::Warning);
}

}  // namespace

void WorkspaceAutonoteAction::TryAutonote(QWidget* control, const QString& workspace,
                                          const QString& spaceArgument,
                                          const QString& primaryArgument,
                                          const QString& secondaryArgument,
                                          const QString& writeModeArgument,
                                          const QString& formatArgument, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  const QString space = spaceArgument.trimmed();
  if (space.isEmpty()) {
    Refuse(owner, QStringLiteral("No space is selected."), QStringLiteral("Select a space and try again."));
    return ReportDone(done, false);
  }
  const QString primary = primaryArgument.trimmed();
  const QString secondary = secondaryArgument.trimmed();
  if (primary.isEmpty() || secondary.isEmpty()) {
    Refuse(owner, QStringLiteral("Select two snapshots first."),
           QStringLiteral("Primary receives the note. Secondary is used as the comparison source."));
    return ReportDone(done, false);
  }
  if (primary.compare(secondary, Qt::CaseInsensitive) == 0) {
    Refuse(owner, QStringLiteral("Primary and secondary must be different snapshots."),
           QStringLiteral("Primary:\n") + primary + QStringLiteral("\n\nSecondary:\n") + secondary);
    return ReportDone(done, false);
  }
  const QString writeMode = NormalizeWriteMode(writeModeArgument);
  const QString format = NormalizeFormat(formatArgument);
  if (writeMode.isEmpty()) {
    Refuse(owner, QStringLiteral("Invalid AutoNote write mode."),
           QStringLiteral("Write mode:\n") + writeModeArgument);
    return ReportDone(done, false);
  }
  if (writeMode == QLatin1String("overwrite")) {
    MessageWindowOptions confirm;
    confirm.Title = QStringLiteral("Overwrite note.md?");
    confirm.Message = QStringLiteral("This will replace the entire note of the primary snapshot.");
    confirm.Details = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace:\n") +
                      space + QStringLiteral("\n\nPrimary snapshot:\n") + primary +
                      QStringLiteral("\n\nSecondary snapshot:\n") + secondary;
    confirm.Buttons = MessageWindowButtons::YesNo;
    confirm.Icon = MessageWindowIcon::Warning;
    confirm.DefaultResult = MessageWindowResult::No;
    confirm.CancelResult = MessageWindowResult::No;
    if (UserMessages::ShowMessage(owner, confirm) != MessageWindowResult::Yes) return ReportDone(done, false);
  }

  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildAutonoteArgList(space, primary, secondary, writeMode, format);
  run.ProgressTitle = QStringLiteral("AutoNote...");
  run.CanceledTitle = QStringLiteral("AutoNote canceled");
  run.FailedStatusTitle = QStringLiteral("AutoNote failed");
  run.FailedTitle = QStringLiteral("AutoNote failed");
  run.FailedMessage = [](int code) {
    return QStringLiteral("'kovra autonote' returned exit code %1.").arg(code);
  };
  run.SuccessTitle = QStringLiteral("AutoNote completed");
  run.SuccessMessage = QStringLiteral("AutoNote finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("AutoNote error");
  run.ErrorTitle = QStringLiteral("AutoNote error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while generating AutoNote.");
  run.SuccessTailLines = 100;
  run.SuccessTailChars = 20000;
  WorkspaceCommandRunner::Start(run, std::move(done));
}

QString WorkspaceAutonoteAction::NormalizeFormat(const QString& format) {
  return format.trimmed().compare(QLatin1String("detail"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("detail")
             : QStringLiteral("standard");
}

QString WorkspaceAutonoteAction::NormalizeWriteMode(const QString& writeMode) {
  for (const char* mode : {"append", "replace", "overwrite"}) {
    if (writeMode.compare(QLatin1String(mode), Qt::CaseInsensitive) == 0) return QString::fromLatin1(mode);
  }
  return {};
}

QStringList WorkspaceAutonoteAction::BuildAutonoteArgList(const QString& space,
                                                          const QString& primary,
                                                          const QString& secondary,
                                                          const QString& writeMode,
                                                          const QString& format) {
  return {QStringLiteral("autonote"), QStringLiteral("--primary"), primary,
          QStringLiteral("--secondary"), secondary, QStringLiteral("--space"), space,
          QStringLiteral("--format"), format, QStringLiteral("--") + writeMode};
}

}  // namespace kovra::gui
