#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "gui/kit/dialogs/MessageWindowOptions.h"

#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

// How an action tells its caller that it has ended: true only when it did what it was asked (its
// command ran and ended as the action requires). Called exactly once; at once when the action
// stops before running anything (a refused check, a declined confirmation).
using ActionDone = std::function<void(bool succeeded)>;

// Calls `done` when there is one.
inline void ReportDone(const ActionDone& done, bool succeeded) {
  if (done) done(succeeded);
}

// `done` for the first call only: for a caller that also ends the action itself when starting it
// failed, before or after the action reported.
inline ActionDone CallOnce(ActionDone done) {
  return [done = std::move(done), called = std::make_shared<bool>(false)](bool succeeded) {
    if (*called) return;
    *called = true;
    ReportDone(done, succeeded);
  };
}

// A run that ended with 0 but did not do its job: reported as a warning, not a success.
struct IncompleteRun {
  QString StatusTitle;
  QString Title;
  QString Message;
};

// What an action adds to its success report after the run (for example whether the folder it
// opened could be opened).
struct SuccessNote {
  QString Text;  // inserted before the tail, ends with a line feed
  MessageWindowIcon Icon = MessageWindowIcon::Info;
};

// One workspace command run of the action frame: the runner, the owner of its dialogs, the
// folder and arguments, and every text the frame shows for its outcomes.
struct WorkspaceCommandRun {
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
  // Shown as "Output folder:" in the success and failure details when set.
  std::optional<QString> OutputFolder;
  // After exit code 0: a value turns the run into an incomplete one.
  std::function<std::optional<IncompleteRun>()> VerifySuccess;
  // After a success, before its report.
  std::function<SuccessNote()> OnSuccess;
};

}  // namespace kovra::gui
