#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

#include "gui/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

// One workspace command run of the action frame: the runner, the owner of its dialogs, the
// folder and arguments, and every text the frame shows for its outcomes.
struct WorkspaceCommandRunSpec {
  CommandService* Commands = nullptr;
  QWidget* Owner = nullptr;
  QString WorkspacePath;
  QStringList Arguments;
  QString ProgressTitle;
  QString CanceledTitle;
  // The progress dialog's heading after a non-zero exit; " (exit code N)" is appended.
  QString FailedStatusTitle;
  QString FailedTitle;
  std::function<QString(int exitCode)> FailedMessage;
  QString SuccessTitle;
  QString SuccessMessage;
  QString ErrorStatusTitle;
  QString ErrorTitle;
  QString ErrorMessage;
  // Details of the unexpected-error message; empty: the error's type and message.
  std::function<QString(std::exception_ptr)> ErrorDetails;
  // Tail limits of the success message.
  int SuccessTailLines = 80;
  int SuccessTailChars = 16000;
};

}  // namespace kovra::gui
