#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QUuid>
#include <functional>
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
// next run. While the child of an abandoned run is still stopping, Start waits instead (Waiting
// true) and the child starts once that one has ended (Waiting false); a Cancel meanwhile reaches
// the child as soon as it started.
//
// Cancel writes "cancel" to the child's standard input and closes it; the child stops its own
// command and exits (130 for `kovra`), however long that takes while somebody waits for the run.
// A run destroyed while its child lives, or whose service is destroyed first (see Abandoned),
// cancels the child the same way and returns at once, reporting nothing: the child is handed to
// an AbandonedChild, which kills it should it not exit within the service's stop grace. Nothing
// here ever blocks the UI thread on a child but WaitForFinished. UI thread only.
class CommandRun : public QObject {
  Q_OBJECT

 public:
  CommandRun(CommandService& commands, CommandLine command, QObject* parent = nullptr);
  ~CommandRun() override;

  // Starts a run of `command` that deletes itself after it has handed its result to
  // `onFinished` (or has been abandoned, then without calling it).
  static void Launch(CommandService& commands, const CommandLine& command,
                     std::function<void(const CommandResult&)> onFinished);

  // Starts the child, or waits for the one of an abandoned run to end first. Finished is always
  // emitted later, never from inside this call.
  void Start();
  // Asks the child to stop, once; before Start the child is asked as soon as it started. Output
  // the child writes after the request is read and dropped.
  void Cancel();
  bool IsRunning() const { return running_; }
  const CommandLine& Command() const { return command_; }

  // Blocks until the child has exited and Finished was emitted. Only where no event loop can run
  // (the application is quitting) or in tests.
  void WaitForFinished();

 signals:
  // One report of the batched output (consecutive items of one kind merged).
  void OutputReady(const kovra::gui::CommandOutput& output);
  void Finished(const kovra::gui::CommandResult& result);
  // The service went while the child ran: the child was cancelled and has exited; no Finished
  // follows. What waited for the run lets go of it.
  void Abandoned();
  // True when the run waits for an abandoned run's child to stop, false when its own starts.
  void Waiting(bool waiting);

 private:
  friend class CommandService;

  // The service is going: cancel, let the child go, and touch the service no more.
  void Abandon();
  // The service took the run: starts the child.
  void BeginAccepted();
  // Asks the living child to stop and hands it to an AbandonedChild; the run is over.
  void LetChildGo();
  void Feed(CommandStreamDecoder& decoder, const QByteArray& bytes, CommandOutputKind kind);
  void TakeIn(CommandOutputKind kind, const QString& text);
  void SendCancel();
  void OnProcessFinished();
  void FinishWithError(std::exception_ptr error, bool started);

  CommandService& commands_;
  const CommandLine command_;
  const QUuid runId_ = QUuid::createUuid();
  const QString prefix_;
  // A child of the run until LetChildGo hands it on; null after that.
  QProcess* process_;
  QElapsedTimer clock_;
  std::unique_ptr<CommandOutputBatcher> batcher_;
  std::unique_ptr<CommandStreamDecoder> stdout_;
  std::unique_ptr<CommandStreamDecoder> stderr_;
  bool started_ = false;
  bool waiting_ = false;
  bool running_ = false;
  bool collecting_ = true;
  bool cancelRequested_ = false;
  bool cancelSent_ = false;
  bool reporting_ = true;
  bool feeding_ = false;
  bool finishPending_ = false;
};

}  // namespace kovra::gui
