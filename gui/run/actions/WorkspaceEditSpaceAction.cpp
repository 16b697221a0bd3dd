#include "gui/run/actions/WorkspaceEditSpaceAction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "gui/run/commands/CommandTail.h"
#include "gui/kit/dialogs/UserMessages.h"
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

bool Warn(QWidget* owner, const QString& title, const QString& message, const QString& details) {
  UserMessages::Inform(owner, title, message, details, MessageWindowIcon::Warning);
  return false;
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

bool WorkspaceEditSpaceAction::TryCreate(QWidget* control, const QString& workspace,
                                         const QString& name, std::stop_token stop) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return false;
  if (name.trimmed().isEmpty()) {
    return Warn(owner, QStringLiteral("Invalid name"), QStringLiteral("Space name is empty."),
                QStringLiteral("Enter a name and try again."));
  }
  return RunSpaceCommand(owner, workspace, {QStringLiteral("space"), QStringLiteral("create"), name.trimmed()},
                         QStringLiteral("Create failed"), QStringLiteral("'kovra space create' failed."), stop);
}

bool WorkspaceEditSpaceAction::TryUse(QWidget* control, const QString& workspace, const QString& name,
                                      std::stop_token stop) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return false;
  if (name.trimmed().isEmpty()) {
    return Warn(owner, QStringLiteral("Invalid selection"), QStringLiteral("No space is selected."),
                QStringLiteral("Select a space and try again."));
  }
  return RunSpaceCommand(owner, workspace, {QStringLiteral("space"), QStringLiteral("use"), name.trimmed()},
                         QStringLiteral("Switch failed"), QStringLiteral("'kovra space use' failed."), stop);
}

bool WorkspaceEditSpaceAction::TryRename(QWidget* control, const QString& workspace,
                                         const QString& oldName, const QString& newName,
                                         std::stop_token stop) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return false;
  if (oldName.trimmed().isEmpty() || newName.trimmed().isEmpty()) {
    return Warn(owner, QStringLiteral("Invalid name"), QStringLiteral("Old name or new name is empty."),
                QStringLiteral("Select a space and enter a new name."));
  }
  return RunSpaceCommand(owner, workspace,
                         {QStringLiteral("space"), QStringLiteral("rename"), oldName.trimmed(), newName.trimmed()},
                         QStringLiteral("Rename failed"), QStringLiteral("'kovra space rename' failed."), stop);
}

bool WorkspaceEditSpaceAction::TryDelete(QWidget* control, const QString& workspace,
                                         const QString& name, std::stop_token stop) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!Validate(owner, workspace)) return false;
  if (name.trimmed().isEmpty()) {
    return Warn(owner, QStringLiteral("Invalid selection"), QStringLiteral("No space is selected."),
                QStringLiteral("Select a space and try again."));
  }
  return RunSpaceCommand(owner, workspace, {QStringLiteral("space"), QStringLiteral("delete"), name.trimmed()},
                         QStringLiteral("Delete failed"), QStringLiteral("'kovra space delete' failed."), stop);
}

bool WorkspaceEditSpaceAction::RunSpaceCommand(QWidget* owner, const QString& workspace,
                                               const QStringList& arguments,
                                               const QString& failedTitle,
                                               const QString& failedMessage, std::stop_token stop) {
  CommandLine cmd;
  cmd.FileName = QStringLiteral("kovra");
  cmd.ArgumentList = arguments;
  cmd.WorkingDirectory = workspace;
  const CommandResult result = commands_.Run(cmd, {}, stop);
  if (!result.WasCancelled && result.ExitCode == 0) return true;
  MessageWindowOptions options;
  options.Title = failedTitle;
  options.Message = failedMessage;
  options.Icon = result.WasCancelled ? MessageWindowIcon::Warning : MessageWindowIcon::Error;
  options.Details = UserMessages::ResultDetails(workspace, std::nullopt, CommandLineFormatter::Format(arguments),
                                                {}, CommandTail::Format(result.Tail, 120, 24000));
  UserMessages::ShowMessage(owner, options);
  return false;
}

}  // namespace kovra::gui
