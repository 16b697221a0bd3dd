#include "gui/run/commands/CommandRun.h"

#include <QMetaObject>
#include <QProcessEnvironment>
#include <algorithm>
#include <utility>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/AbandonedChild.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/commands/CommandStartError.h"

namespace kovra::gui {

namespace {

constexpr std::chrono::milliseconds kCommandRunDefaultFlushInterval{50};
constexpr int kCommandRunMinimumBatchThreshold = 1000;

int CommandRunExitCode(const QProcess& process) {
  // Qt reports a child ended by a signal with the signal's number; the shells' convention keeps
  // it apart from a code the child chose.
  return process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode()
                                                     : process.exitCode();
}

QProcessEnvironment CommandRunEnvironment(const CommandLine& cmd) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : cmd.Environment) {
    if (value) {
      environment.insert(name, *value);
    } else {
      environment.remove(name);
    }
  }
  return environment;
}

}  // namespace

CommandRun::CommandRun(CommandService& commands, CommandLine command, QObject* parent)
    : QObject(parent),
      commands_(commands),
      command_(std::move(command)),
      prefix_(QStringLiteral("[run:%1] ").arg(runId_.toString(QUuid::WithoutBraces))),
      process_(new QProcess(this)) {}

CommandRun::~CommandRun() {
  if (waiting_) commands_.Forget(this);
  if (!running_) return;
  // Nobody listens any more: the child is asked to stop and left to its watch.
  reporting_ = false;
  LetChildGo();
}

void CommandRun::Launch(CommandService& commands, const CommandLine& command,
                        std::function<void(const CommandResult&)> onFinished) {
  auto* run = new CommandRun(commands, command);
  connect(run, &CommandRun::Finished, run, [run, onFinished = std::move(onFinished)](const CommandResult& result) {
    run->deleteLater();
    if (onFinished) onFinished(result);
  });
  connect(run, &CommandRun::Abandoned, run, &QObject::deleteLater);
  run->Start();
}

void CommandRun::Start() {
  if (started_) return;
  started_ = true;
  if (command_.FileName.trimmed().isEmpty()) {
    FinishWithError(std::make_exception_ptr(ArgumentError("FileName is required.", "cmd")), false);
    return;
  }
  switch (commands_.TryAccept(this)) {
    case CommandService::Admission::Refused:
      FinishWithError(
          std::make_exception_ptr(InvalidOperationError("A command is already running.")), false);
      return;
    case CommandService::Admission::Waiting:
      waiting_ = true;
      emit Waiting(true);
      return;
    case CommandService::Admission::Accepted:
      break;
  }
  BeginAccepted();
}

void CommandRun::BeginAccepted() {
  if (std::exchange(waiting_, false)) emit Waiting(false);
  running_ = true;
  clock_.start();
  const CommandOutputOptions options = command_.OutputOptions.value_or(CommandOutputOptions{});
  const QStringConverter::Encoding encoding = options.OutputEncoding.value_or(QStringConverter::Utf8);
  batcher_ = std::make_unique<CommandOutputBatcher>(
      [this](const CommandOutput& report) {
        if (reporting_) emit OutputReady(report);
      },
      options.ProgressFlushInterval.value_or(kCommandRunDefaultFlushInterval),
      std::max(kCommandRunMinimumBatchThreshold, options.MaxBufferedItems));
  stdout_ = std::make_unique<CommandStreamDecoder>(options.ReadMode, encoding);
  stderr_ = std::make_unique<CommandStreamDecoder>(options.ReadMode, encoding);
  TakeIn(CommandOutputKind::System, prefix_ + QStringLiteral("start: ") + command_.FileName +
                                        QLatin1Char(' ') +
                                        CommandLineFormatter::Format(command_.ArgumentList));

  process_->setProgram(CommandService::ResolveFileName(command_.FileName));
  process_->setArguments(command_.ArgumentList);
  if (command_.WorkingDirectory) process_->setWorkingDirectory(*command_.WorkingDirectory);
  if (!command_.Environment.empty()) process_->setProcessEnvironment(CommandRunEnvironment(command_));
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  connect(process_, &QProcess::readyReadStandardOutput, this, [this] {
    Feed(*stdout_, process_->readAllStandardOutput(), CommandOutputKind::StdOut);
  });
  connect(process_, &QProcess::readyReadStandardError, this, [this] {
    Feed(*stderr_, process_->readAllStandardError(), CommandOutputKind::StdErr);
  });
  connect(process_, &QProcess::finished, this, [this] { OnProcessFinished(); });

  process_->start(QIODevice::ReadWrite);
  // Starting is a fork and an exec: the wait is short and runs no event loop.
  if (!process_->waitForStarted(-1)) {
    disconnect(process_, nullptr, this, nullptr);
    const std::exception_ptr error = std::make_exception_ptr(
        CommandStartError("The program '" + process_->program().toStdString() +
                          "' could not be started: " + process_->errorString().toStdString()));
    batcher_->Dispose();
    running_ = false;
    commands_.Release();
    FinishWithError(error, true);
    return;
  }
  if (cancelRequested_) SendCancel();
}

void CommandRun::Cancel() {
  collecting_ = false;
  if (cancelRequested_) return;
  cancelRequested_ = true;
  if (running_) SendCancel();
}

void CommandRun::Abandon() {
  waiting_ = false;
  reporting_ = false;
  LetChildGo();
  emit Abandoned();
}

void CommandRun::LetChildGo() {
  if (!running_) return;
  Cancel();
  disconnect(process_, nullptr, this, nullptr);
  batcher_->Dispose();
  running_ = false;
  // The slot stays taken until the child has ended: it may still hold the repository's lock.
  commands_.ReleaseStopping(AbandonedChild::Watch(std::exchange(process_, nullptr), commands_.StopGrace(),
                                                  prefix_ + command_.FileName + QLatin1Char(' ') +
                                                      CommandLineFormatter::Format(command_.ArgumentList)));
}

void CommandRun::WaitForFinished() {
  if (running_) process_->waitForFinished(-1);
}

void CommandRun::SendCancel() {
  if (cancelSent_ || process_->state() == QProcess::NotRunning) return;
  cancelSent_ = true;
  // The child's stdin watcher reads this line, stops its command and exits on its own.
  process_->write("cancel\n");
  process_->closeWriteChannel();
}

void CommandRun::TakeIn(CommandOutputKind kind, const QString& text) {
  const CommandOutput item{QDateTime::currentDateTime(), kind, text};
  commands_.Keep(item);
  batcher_->Add(item);
}

void CommandRun::Feed(CommandStreamDecoder& decoder, const QByteArray& bytes, CommandOutputKind kind) {
  if (!collecting_) return;
  feeding_ = true;
  decoder.Feed(bytes, [this, kind](const QString& text) { TakeIn(kind, text); });
  feeding_ = false;
  if (finishPending_) OnProcessFinished();
}

void CommandRun::OnProcessFinished() {
  if (!running_) return;
  // A listener of the output may run an event loop, in which the exit can arrive while the
  // decoder still holds the item it is handing on: finish once that item is through.
  if (feeding_) {
    finishPending_ = true;
    return;
  }
  finishPending_ = false;
  if (collecting_) {
    const auto takeStdout = [this](const QString& text) { TakeIn(CommandOutputKind::StdOut, text); };
    const auto takeStderr = [this](const QString& text) { TakeIn(CommandOutputKind::StdErr, text); };
    stdout_->Feed(process_->readAllStandardOutput(), takeStdout);
    stderr_->Feed(process_->readAllStandardError(), takeStderr);
    stdout_->Finish(takeStdout);
    stderr_->Finish(takeStderr);
  }
  const std::chrono::nanoseconds elapsed(clock_.nsecsElapsed());
  const int exitCode = CommandRunExitCode(*process_);
  // A child that finished its work with 0 while the cancel line was on its way completed.
  const bool cancelled = cancelSent_ ? exitCode != 0 : exitCode == 130;
  if (cancelSent_ && cancelled) {
    TakeIn(CommandOutputKind::System,
           prefix_ + QStringLiteral("canceled elapsed=") + CommandLineFormatter::FormatElapsed(elapsed));
  } else {
    TakeIn(CommandOutputKind::System, prefix_ + QStringLiteral("exit=%1 elapsed=").arg(exitCode) +
                                          CommandLineFormatter::FormatElapsed(elapsed));
  }
  batcher_->Dispose();

  CommandResult result;
  result.RunId = runId_;
  result.ExitCode = exitCode;
  result.WasCancelled = cancelled;
  result.Elapsed = elapsed;
  result.Tail = commands_.CopyTail();
  running_ = false;
  commands_.Release();
  if (reporting_) emit Finished(result);
}

void CommandRun::FinishWithError(std::exception_ptr error, bool started) {
  CommandResult result;
  result.RunId = runId_;
  result.Error = error;
  // Only a run that took the service has a tail of its own: its start line.
  if (started) result.Tail = commands_.CopyTail();
  // Queued, so that the caller of Start never sees its own Finished handler run inside it.
  QMetaObject::invokeMethod(
      this, [this, result] { if (reporting_) emit Finished(result); }, Qt::QueuedConnection);
}

}  // namespace kovra::gui
