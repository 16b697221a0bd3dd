#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "gui/kit/dialogs/MessageWindowOptions.h"

class QWidget;

namespace kovra::gui {

// The messages every window and action shows the user: which window owns them, the checks of a
// working folder, the result of a `kovra` run with its details, and the texts of an unexpected
// error. Message dialogs are shown only when there is an owner window; nothing is thrown to the
// caller. UI thread; a shown message blocks its caller in the dialog's local event loop.
class UserMessages {
 public:
  // The control's top-level window; without a control, the window SetMainWindow named (while it
  // lives); else null.
  static QWidget* GetOwnerWindow(QWidget* control);
  // The program's main window, the owner of messages asked for without a control. The shell sets
  // it when it creates that window.
  static void SetMainWindow(QWidget* window);
  // <path>/.kovra is a directory.
  static bool WorkspaceLooksInitialized(const QString& path);
  // The folder is set, exists and holds .kovra; otherwise the matching message and false.
  static bool EnsureWorkspaceReady(QWidget* owner, const QString& workspace);
  // A result message with the folder, the command line and the tail as details.
  static MessageWindowResult ShowCommandResult(QWidget* owner, const QString& title,
                                               const QString& message, MessageWindowIcon icon,
                                               const QString& workspace,
                                               const QString& displayArguments,
                                               const QString& tail);
  // The result details: "Working folder:", ["Output folder:"], "Command:", [note], "TAIL".
  static QString ResultDetails(const QString& workspace, const std::optional<QString>& outputFolder,
                               const QString& displayArguments, const QString& note,
                               const QString& tail);
  // Shows `options` modally to `owner`; without an owner nothing is shown and the cancel result
  // is returned, so a confirmation that cannot be shown refuses.
  static MessageWindowResult ShowMessage(QWidget* owner, const MessageWindowOptions& options);
  // The "Not initialized" warning of commands that need a repository in `workspace`.
  static void InformNotInitialized(QWidget* owner, const QString& workspace);
  // The "Failed to start kovra" error of a command whose child could not be started.
  static void InformStartFailed(QWidget* owner, const QString& workspace, const QString& displayArguments,
                                const std::exception& error);
  // Shows an OK-only message when there is an owner.
  static void Inform(QWidget* owner, const QString& title, const QString& message,
                     const QString& details, MessageWindowIcon icon);
  // The error's type and message, for the details of an unexpected error.
  static QString FullErrorText(std::exception_ptr error);
  static QString ErrorMessageText(std::exception_ptr error);
};

}  // namespace kovra::gui
