#include "gui/kit/dialogs/UserMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/read/paths/KovraGuiPathService.h"

namespace kovra::gui {

namespace {

QPointer<QWidget>& MainWindowOfUserMessages() {
  static QPointer<QWidget> window;
  return window;
}

QString DemangledTypeName(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                  std::free);
  return QString::fromUtf8(status == 0 && demangled ? demangled.get() : name);
}

}  // namespace

QWidget* UserMessages::GetOwnerWindow(QWidget* control) {
  if (control) return control->window();
  return MainWindowOfUserMessages();
}

void UserMessages::SetMainWindow(QWidget* window) { MainWindowOfUserMessages() = window; }

bool UserMessages::WorkspaceLooksInitialized(const QString& path) {
  return KovraGuiPathService::WorkspaceLooksInitialized(path);
}

bool UserMessages::EnsureWorkspaceReady(QWidget* owner, const QString& workspace) {
  if (workspace.trimmed().isEmpty()) {
    Inform(owner, QStringLiteral("No working folder"), QStringLiteral("Select a working folder first."),
           QStringLiteral("Use File -> Open Folder..."), MessageWindowIcon::Info);
    return false;
  }
  const QFileInfo folder(workspace);
  if (folder.isDir() && WorkspaceLooksInitialized(workspace)) return true;
  if (folder.isDir()) {
    Inform(owner, QStringLiteral("Not initialized"),
           QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found in the "
                          "selected folder."),
           QStringLiteral("Working folder:\n") + workspace +
               QStringLiteral("\n\nRun Workspace -> Initialize... first."),
           MessageWindowIcon::Warning);
    return false;
  }
  Inform(owner, QStringLiteral("Folder not found"), QStringLiteral("The working folder no longer exists."),
         workspace, MessageWindowIcon::Error);
  return false;
}

void UserMessages::InformStartFailed(QWidget* owner, const QString& workspace, const QString& displayArguments,
                                 const std::exception& error) {
  Inform(owner, QStringLiteral("Failed to start kovra"),
         QStringLiteral("The 'kovra' command could not be started."),
         QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nCommand:\nkovra ") +
             displayArguments + QStringLiteral("\n\nError:\n") + QString::fromUtf8(error.what()) +
             QStringLiteral("\n\nMake sure the CLI is installed and available in PATH."),
         MessageWindowIcon::Error);
}

void UserMessages::InformNotInitialized(QWidget* owner, const QString& workspace) {
  Inform(owner, QStringLiteral("Not initialized"),
         QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found."),
         QStringLiteral("Working folder:\n") + workspace +
             QStringLiteral("\n\nRun Workspace -> Initialize first."),
         MessageWindowIcon::Warning);
}

MessageWindowResult UserMessages::ShowCommandResult(QWidget* owner, const QString& title,
                                                    const QString& message, MessageWindowIcon icon,
                                                    const QString& workspace,
                                                    const QString& displayArguments,
                                                    const QString& tail) {
  MessageWindowOptions options;
  options.Title = title;
  options.Message = message;
  options.Icon = icon;
  options.Details = ResultDetails(workspace, std::nullopt, displayArguments, {}, tail);
  if (!owner) return MessageWindowResult::Ok;
  return MessageWindow::ShowInternal(owner, options);
}

QString UserMessages::ResultDetails(const QString& workspace, const std::optional<QString>& outputFolder,
                                    const QString& displayArguments, const QString& note,
                                    const QString& tail) {
  QString details = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\n");
  if (outputFolder) details += QStringLiteral("Output folder:\n") + *outputFolder + QStringLiteral("\n\n");
  details += QStringLiteral("Command:\nkovra ") + displayArguments + QStringLiteral("\n\n");
  if (!note.isEmpty()) details += note + QLatin1Char('\n');
  return details + QStringLiteral("TAIL (truncated):\n") + tail;
}

MessageWindowResult UserMessages::ShowMessage(QWidget* owner, const MessageWindowOptions& options) {
  if (!owner) return MessageWindow::GetCancelResult(options);
  return MessageWindow::ShowInternal(owner, options);
}

void UserMessages::Inform(QWidget* owner, const QString& title, const QString& message,
                          const QString& details, MessageWindowIcon icon) {
  MessageWindow::Inform(owner, title, message, details, icon);
}

QString UserMessages::FullErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return DemangledTypeName(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("An unknown error occurred.");
  }
}

QString UserMessages::ErrorMessageText(std::exception_ptr error) { return MessageWindow::ErrorMessageText(error); }

}  // namespace kovra::gui
