#include "gui/run/actions/ActionUi.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/shell/App.h"
#include "gui/shell/MainWindow.h"

namespace kovra::gui {

namespace {

QString Demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                  std::free);
  return QString::fromUtf8(status == 0 && demangled ? demangled.get() : name);
}

}  // namespace

QWidget* ActionUi::GetOwnerWindow(QWidget* control) {
  if (control) return control->window();
  if (auto* app = qobject_cast<App*>(QCoreApplication::instance())) {
    return app->MainWindowInstance();
  }
  return nullptr;
}

bool ActionUi::WorkspaceLooksInitialized(const QString& path) {
  return KovraGuiPathService::WorkspaceLooksInitialized(path);
}

bool ActionUi::EnsureWorkspaceReady(QWidget* owner, const QString& workspace) {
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

void ActionUi::InformStartFailed(QWidget* owner, const QString& workspace, const QString& displayArguments,
                                 const std::exception& error) {
  Inform(owner, QStringLiteral("Failed to start kovra"),
         QStringLiteral("The 'kovra' command could not be started."),
         QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nCommand:\nkovra ") +
             displayArguments + QStringLiteral("\n\nError:\n") + QString::fromUtf8(error.what()) +
             QStringLiteral("\n\nMake sure the CLI is installed and available in PATH."),
         MessageWindowIcon::Error);
}

void ActionUi::InformNotInitialized(QWidget* owner, const QString& workspace) {
  Inform(owner, QStringLiteral("Not initialized"),
         QStringLiteral("This folder is not a Kovra workspace.\nNo '.kovra' was found."),
         QStringLiteral("Working folder:\n") + workspace +
             QStringLiteral("\n\nRun Workspace -> Initialize first."),
         MessageWindowIcon::Warning);
}

QString ActionUi::FormatTail(const std::vector<CommandOutput>& tail, int maxLines, int maxChars) {
  if (tail.empty()) return QStringLiteral("(no output)");
  const std::size_t window = static_cast<std::size_t>(std::max(1, maxLines));
  const std::size_t start = tail.size() > window ? tail.size() - window : 0;
  QString text;
  for (std::size_t i = start; i < tail.size(); ++i) {
    if (text.size() + tail[i].Text.size() + 2 > maxChars) {
      text += QStringLiteral("...(truncated)\n");
      break;
    }
    text += tail[i].Text + QLatin1Char('\n');
  }
  return text;
}

MessageWindowResult ActionUi::ShowCommandResult(QWidget* owner, const QString& title,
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

QString ActionUi::ResultDetails(const QString& workspace, const std::optional<QString>& outputFolder,
                                const QString& displayArguments, const QString& note,
                                const QString& tail) {
  QString details = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\n");
  if (outputFolder) details += QStringLiteral("Output folder:\n") + *outputFolder + QStringLiteral("\n\n");
  details += QStringLiteral("Command:\nkovra ") + displayArguments + QStringLiteral("\n\n");
  if (!note.isEmpty()) details += note + QLatin1Char('\n');
  return details + QStringLiteral("TAIL (truncated):\n") + tail;
}

MessageWindowResult ActionUi::ShowMessage(QWidget* owner, const MessageWindowOptions& options) {
  if (!owner) return MessageWindow::GetCancelResult(options);
  return MessageWindow::ShowInternal(owner, options);
}

void ActionUi::Inform(QWidget* owner, const QString& title, const QString& message,
                      const QString& details, MessageWindowIcon icon) {
  MessageWindow::Inform(owner, title, message, details, icon);
}

QString ActionUi::FullErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return Demangled(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("An unknown error occurred.");
  }
}

QString ActionUi::ErrorMessageText(std::exception_ptr error) { return MessageWindow::ErrorMessageText(error); }

}  // namespace kovra::gui
