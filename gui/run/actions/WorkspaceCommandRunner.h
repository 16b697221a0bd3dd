#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "gui/common/FocusReturn.h"
#include "gui/run/actions/WorkspaceCommandRun.h"
#include "gui/run/commands/CommandRun.h"

class QWidget;

namespace kovra::gui {

class ProgressWindow;

// Runs one workspace command with a progress dialog that streams its output and offers Cancel,
// then reports the outcome in a message whose details hold the folder, the command line and the
// tail of the output, and hands it to `done`: true only for exit code 0 (and a run that its
// VerifySuccess accepts). The progress dialog closes before a success or a cancellation is
// reported, and stays open with its output, for the user to close, after a failure. Standard
// error reaches it as progress (ProgressWindowFeed). Start returns at once; the UI thread's own
// event loop drives the run.
// The runner deletes itself after `done` was called. The progress dialog is always shown, the
// messages only when there is an owner window. The keyboard focus goes back where it was when
// the run began. UI thread only.
class WorkspaceCommandRunner : public QObject {
  Q_OBJECT

 public:
  static void Start(const WorkspaceCommandRun& run, ActionDone done);

 private:
  WorkspaceCommandRunner(const WorkspaceCommandRun& run, ActionDone done);
  ~WorkspaceCommandRunner() override;

  void Begin();
  void OnFinished(const CommandResult& result);
  bool Report(const CommandResult& result);
  void ReportError(std::exception_ptr error);
  // Sets the progress dialog's heading and leaves it open for the user.
  void FinishDialog(const QString& heading);
  void Report(const QString& title, const QString& message, MessageWindowIcon icon,
              const QString& note, const QString& tail);

  const WorkspaceCommandRun run_;
  ActionDone done_;
  // The owner window and the dialog are the user's to close at any time during the run.
  QPointer<QWidget> owner_;
  QPointer<ProgressWindow> progress_;
  std::unique_ptr<CommandRun> command_;
  QString displayArguments_;
  std::optional<FocusReturn> focusReturn_;
};

}  // namespace kovra::gui
