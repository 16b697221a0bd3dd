#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QUuid>
#include <exception>
#include <memory>

#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandOutput.h"
#include "gui/run/commands/CommandOutputBatcher.h"
#include "gui/run/commands/CommandStreamDecoder.h"

namespace kovra::gui {

class CommandService;

// One run of `kovra` (or, in tests, any program) through a CommandService, driven by the UI
// thread's own event loop: Start returns at once, output reaches OutputReady in batches while the
// child runs, and Finished comes exactly once with the outcome, also when the run could not start
// (the result's Error then holds ArgumentError for a blank FileName, InvalidOperationError "A
// command is already running." while the service runs another, or CommandStartError after the
// start line was taken in). The service's one-run-at-a-time rule and its tail are kept: the
// service is busy from Start until just before Finished, so a handler of Finished may start the
// next run.
//
// Cancel writes "cancel" to the child's standard input and closes it; the child stops its own
// command and exits (130 for `kovra`). The child is never killed: a run destroyed while its child
// lives cancels it and waits for it to exit without reporting. UI thread only; the service must
// outlive the run.
class CommandRun : public QObject {
  Q_OBJECT

 public:
  CommandRun(CommandService& commands, CommandLine command, QObject* parent = nullptr);
  ~CommandRun() override;

  // Starts the child. Finished is always emitted later, never from inside this call.
  void Start();
  // Asks the child to stop, once; before Start the child is asked as soon as it started. Output
  // the child writes after the request is read and dropped.
  void Cancel();
  bool IsRunning() const { return running_; }
  const CommandLine& Command() const { return command_; }

 signals:
  // One report of the batched output (consecutive items of one kind merged).
  void OutputReady(const kovra::gui::CommandOutput& output);
  void Finished(const kovra::gui::CommandResult& result);

 private:
  void SendCancel();
  void OnProcessFinished();
  // Ends a run that got no child: the error, posted, and the service released when it was held.
  void FinishWithError(std::exception_ptr error);
  void TakeIn(CommandOutputKind kind, const QString& text);

  CommandService& commands_;
  const CommandLine command_;
  QUuid runId_;
  QString prefix_;
  QProcess process_;
  QElapsedTimer clock_;
  std::unique_ptr<CommandOutputBatcher> batcher_;
  std::unique_ptr<CommandStreamDecoder> stdout_;
  std::unique_ptr<CommandStreamDecoder> stderr_;
  bool accepted_ = false;
  bool running_ = false;
  bool collecting_ = true;
  bool cancelRequested_ = false;
  bool cancelSent_ = false;
};

}  // namespace kovra::gui
