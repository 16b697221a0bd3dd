#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "gui/run/actions/WorkspaceCommandRun.h"
#include "gui/run/commands/CommandOutput.h"
#include "gui/kit/dialogs/MessageWindowOptions.h"

class QWidget;

namespace kovra::gui {

// The frame every workspace action follows: find the window that owns the dialogs, check the
// working folder, run `kovra` with a progress dialog that streams its output and offers Cancel,
// and report the outcome in a message whose details hold the folder, the command line and the
// tail of the output. Message dialogs are shown only when there is an owner window; the progress
// dialog always. Nothing is thrown to the caller: every outcome is a boolean plus the dialogs.
// The run itself is WorkspaceCommandRunner's. UI thread; the message calls block their caller in
// the modal dialog's loop.
class ActionUi {
 public:
  // The control's top-level window; without a control, the application's main window; else null.
  static QWidget* GetOwnerWindow(QWidget* control);
  // <path>/.kovra is a directory.
  static bool WorkspaceLooksInitialized(const QString& path);
  // The folder is set, exists and holds .kovra; otherwise the matching message and false.
  static bool EnsureWorkspaceReady(QWidget* owner, const QString& workspace);
  // At most max(1, maxLines) newest items, oldest first, each ended by a line feed, until the
  // next would pass maxChars: then "...(truncated)". "(no output)" for an empty tail.
  static QString FormatTail(const std::vector<CommandOutput>& tail, int maxLines, int maxChars);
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
