#include "gui/run/actions/WorkspaceInitAction.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/kit/dialogs/ProgressWindow.h"

namespace kovra::gui {

void WorkspaceInitAction::TryInitialize(QWidget* control, const QString& workspace, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (workspace.trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("No working folder"), QStringLiteral("Select a working folder first."),
                     QStringLiteral("Use File -> Open Folder..."), MessageWindowIcon::Info);
    return ReportDone(done, false);
  }
  if (!QFileInfo(workspace).isDir()) {
    UserMessages::Inform(owner, QStringLiteral("Folder not found"), QStringLiteral("The working folder no longer exists."),
                     workspace, MessageWindowIcon::Error);
    return ReportDone(done, false);
  }
  if (QFileInfo::exists(QDir(workspace).filePath(QStringLiteral(".kovra")))) {
    UserMessages::Inform(owner, QStringLiteral("Already initialized"),
                     QStringLiteral("This folder already looks like a Kovra workspace."),
                     QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\n'.kovra' already exists."),
                     MessageWindowIcon::Info);
    return ReportDone(done, false);
  }
  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = {QStringLiteral("init")};
  run.ProgressTitle = QStringLiteral("Initializing...");
  run.CanceledTitle = QStringLiteral("Initialize canceled");
  run.FailedStatusTitle = QStringLiteral("Initialize failed");
  run.FailedTitle = QStringLiteral("Initialize failed");
  run.FailedMessage = [](int code) { return QStringLiteral("'kovra init' returned exit code %1.").arg(code); };
  run.SuccessTitle = QStringLiteral("Initialize completed");
  run.SuccessMessage = QStringLiteral("Workspace initialization finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("Initialize error");
  run.ErrorTitle = QStringLiteral("Initialize error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while initializing the workspace.");
  // A run that ends with 0 but leaves no .kovra is not a success: checked before the report.
  run.VerifySuccess = [workspace] {
    return UserMessages::WorkspaceLooksInitialized(workspace)
               ? std::optional<IncompleteRun>()
               : std::optional<IncompleteRun>(
                     {QStringLiteral("Initialize incomplete"), QStringLiteral("Initialize incomplete"),
                      QStringLiteral("The command completed, but '.kovra' was not created.")});
  };
  WorkspaceCommandRunner::Start(run, std::move(done));
}

bool WorkspaceOpenAction::TryOpen(QWidget* control, const QString& workspace) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (workspace.trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("No working folder"), QStringLiteral("Select a working folder first."),
                     QStringLiteral("Use File -> Open Folder..."), MessageWindowIcon::Info);
    return false;
  }
  const QString full = QFileInfo(workspace).absoluteFilePath();
  if (!QFileInfo(full).isDir()) {
    UserMessages::Inform(owner, QStringLiteral("Folder not found"), QStringLiteral("The working folder no longer exists."),
                     full, MessageWindowIcon::Error);
    return false;
  }
  try {
    OpenFolderInFileManager(full);
    return true;
  } catch (const CommandStartError& error) {
    UserMessages::Inform(owner, QStringLiteral("Open failed"),
                     QStringLiteral("The folder could not be opened in the system file manager."),
                     QStringLiteral("Working folder:\n") + full + QStringLiteral("\n\nError:\n") +
                         QString::fromUtf8(error.what()),
                     MessageWindowIcon::Error);
  } catch (...) {
    UserMessages::Inform(owner, QStringLiteral("Open error"),
                     QStringLiteral("An unexpected error occurred while opening the folder."),
                     UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
  return false;
}

void WorkspaceOpenAction::OpenFolderInFileManager(const QString& path) {
  if (path.trimmed().isEmpty()) return;
  QString folder = path;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  DesktopOpener::Open(folder);
}

}  // namespace kovra::gui
