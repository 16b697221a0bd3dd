#include "gui/run/actions/WorkspaceEditSpaceAction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <QSet>
#include <algorithm>
#include <memory>

#include "gui/run/commands/CommandTail.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/OwnerLeaving.h"
#include "gui/run/commands/CommandErrorLine.h"
#include "gui/run/commands/CommandLineFormatter.h"

namespace kovra::gui {

namespace {

QString SnapshotsDir(const QString& workspace) {
  return QDir(workspace).filePath(QStringLiteral(".kovra/snapshots"));
}

QString ReadCurrentSpaceName(const QString& snapshots) {
  QFile file(QDir(snapshots).filePath(QStringLiteral("current")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QString line = QString::fromUtf8(file.readLine(4096));
  if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
  return line.trimmed();
}

// Shows a refusal and ends the command without running it.
void Refuse(QWidget* owner, const QString& title, const QString& message, const QString& details,
            const WorkspaceEditSpaceAction::CommandDone& done) {
  UserMessages::Inform(owner, title, message, details, MessageWindowIcon::Warning);
  if (done) done({});
}

// Ends a command that a check refused (the check showed why).
void Refused(const WorkspaceEditSpaceAction::CommandDone& done) {
  if (done) done({});
}

}  // namespace

bool WorkspaceEditSpaceAction::Validate(QWidget* owner, const QString& workspace) {
  if (workspace.trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("No working folder"), QStringLiteral("Select a working folder first."),
                         QStringLiteral("Use File -> Open Folder..."), MessageWindowIcon::Info);
    return false;
  }
  if (!QFileInfo(workspace).isDir()) {
    UserMessages::Inform(owner, QStringLiteral("Folder not found"), QStringLiteral("The working folder no longer exists."),
                         workspace, MessageWindowIcon::Error);
    return false;
  }
  if (!UserMessages::WorkspaceLooksInitialized(workspace)) {
    UserMessages::Inform(owner, QStringLiteral("Not initialized"),
                         QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found in the "
                                    "selected folder."),
                     QStringLiteral("Working folder:\n") + workspace +
                         QStringLiteral("\n\nRun Workspace -> Initialize first."),
                     MessageWindowIcon::Warning);
    return false;
  }
  if (!QFileInfo(SnapshotsDir(workspace)).isDir()) {
    UserMessages::Inform(owner, QStringLiteral("Workspace corrupted"),
                         QStringLiteral("The workspace does not contain '.kovra/snapshots'."),
                         SnapshotsDir(workspace), MessageWindowIcon::Error);
    return false;
  }
  return true;
}

std::optional<std::vector<WorkspaceEditSpaceAction::SpaceSnapshot>> WorkspaceEditSpaceAction::TryList(
    QWidget* control, const QString& workspace, std::stop_token stop) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return std::nullopt;
  if (stop.stop_requested()) return std::nullopt;
  const QString snapshots = SnapshotsDir(workspace);
  const QString current = ReadCurrentSpaceName(snapshots);
  QStringList names;
  for (const QString& name : QDir(snapshots).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (stop.stop_requested()) return std::nullopt;
    if (name.trimmed().isEmpty() || name.compare(QLatin1String("current"), Qt::CaseInsensitive) == 0) continue;
    names.append(name);
  }
  if (!current.isEmpty() && !names.contains(current, Qt::CaseInsensitive)) names.append(current);
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.toUpper() < b.toUpper();
  });
  std::vector<SpaceSnapshot> spaces;
  QSet<QString> seen;
  for (const QString& name : names) {
    if (seen.contains(name.toUpper())) continue;
    seen.insert(name.toUpper());
    spaces.push_back({name, !current.isEmpty() && name.compare(current, Qt::CaseInsensitive) == 0});
  }
  return spaces;
}

void WorkspaceEditSpaceAction::TryCreate(QWidget* control, const QString& workspace, const QString& name,
                                         CommandDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return Refused(done);
  if (name.trimmed().isEmpty()) {
    return Refuse(owner, QStringLiteral("Invalid name"), QStringLiteral("Space name is empty."),
                  QStringLiteral("Enter a name and try again."), done);
  }
  return RunSpaceCommand(
      owner, workspace, {QStringLiteral("space"), QStringLiteral("create"), name.trimmed()},
      QStringLiteral("Create failed"), QStringLiteral("'kovra space create' failed."), std::move(done));
}

void WorkspaceEditSpaceAction::TryUse(QWidget* control, const QString& workspace, const QString& name,
                                      CommandDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return Refused(done);
  if (name.trimmed().isEmpty()) {
    return Refuse(owner, QStringLiteral("Invalid selection"), QStringLiteral("No space is selected."),
                  QStringLiteral("Select a space and try again."), done);
  }
  return RunSpaceCommand(owner, workspace, {QStringLiteral("space"), QStringLiteral("use"), name.trimmed()},
                         QStringLiteral("Switch failed"), QStringLiteral("'kovra space use' failed."),
                         std::move(done));
}

void WorkspaceEditSpaceAction::TryRename(QWidget* control, const QString& workspace, const QString& oldName,
                                         const QString& newName, CommandDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return Refused(done);
  if (oldName.trimmed().isEmpty() || newName.trimmed().isEmpty()) {
    return Refuse(owner, QStringLiteral("Invalid name"), QStringLiteral("Old name or new name is empty."),
                  QStringLiteral("Select a space and enter a new name."), done);
  }
  return RunSpaceCommand(
      owner, workspace,
      {QStringLiteral("space"), QStringLiteral("rename"), oldName.trimmed(), newName.trimmed()},
      QStringLiteral("Rename failed"), QStringLiteral("'kovra space rename' failed."), std::move(done));
}

void WorkspaceEditSpaceAction::TryDelete(QWidget* control, const QString& workspace, const QString& name,
                                         CommandDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return Refused(done);
  if (name.trimmed().isEmpty()) {
    return Refuse(owner, QStringLiteral("Invalid selection"), QStringLiteral("No space is selected."),
                  QStringLiteral("Select a space and try again."), done);
  }
  return RunSpaceCommand(
      owner, workspace, {QStringLiteral("space"), QStringLiteral("delete"), name.trimmed()},
      QStringLiteral("Delete failed"), QStringLiteral("'kovra space delete' failed."), std::move(done));
}

void WorkspaceEditSpaceAction::RunSpaceCommand(QWidget* owner, const QString& workspace,
                                               const QStringList& arguments, const QString& failedTitle,
                                               const QString& failedMessage, CommandDone done) {
  CommandLine cmd;
  cmd.FileName = QStringLiteral("kovra");
  cmd.ArgumentList = arguments;
  cmd.WorkingDirectory = workspace;
  CommandRun* run = commands_.Prepare(cmd).release();
  // Set when the owner window closed or went: the command is cancelled and nobody is told.
  auto left = std::make_shared<bool>(false);
  QObject::connect(run, &CommandRun::Abandoned, run, &QObject::deleteLater);
  QObject::connect(run, &CommandRun::Finished, run,
                   [run, left, owner = QPointer<QWidget>(owner), workspace, arguments, failedTitle,
                    failedMessage, done = std::move(done)](const CommandResult& result) {
                     run->deleteLater();
                     if (*left) return;
                     if (result.Error) {
                       if (done) done({false, result.Error});
                       return;
                     }
                     const bool succeeded = !result.WasCancelled && result.ExitCode == 0;
                     if (!succeeded) {
                       MessageWindowOptions options;
                       options.Title = failedTitle;
                       options.Message = CommandErrorLine::Beneath(failedMessage, result.Tail);
                       options.Icon =
                           result.WasCancelled ? MessageWindowIcon::Warning : MessageWindowIcon::Error;
                       options.Details = UserMessages::ResultDetails(
                           workspace, std::nullopt, CommandLineFormatter::Format(arguments), {},
                           CommandTail::Format(result.Tail, 120, 24000));
                       UserMessages::ShowMessage(owner, options);
                     }
                     if (done) done({succeeded, nullptr});
                   });
  OwnerLeaving::Watch(owner, run, [run, left] {
    *left = true;
    run->Cancel();
  });
  run->Start();
}

}  // namespace kovra::gui
