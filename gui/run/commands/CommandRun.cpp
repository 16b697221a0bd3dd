#include "gui/run/commands/CommandRun.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/commands/CommandStartError.h"

namespace kovra::gui {

CommandRun::CommandRun(CommandService& commands, CommandLine command, QObject* parent)
    : QObject(parent), commands_(commands), command_(std::move(command)) {}

CommandRun::~CommandRun() {
  if (!running_) return;
  // Nobody hears of this run any more; its child still gets to stop its command cleanly.
  blockSignals(true);
  process_.disconnect(this);
  collecting_ = false;
  SendCancel();
  process_.waitForFinished(-1);
  if (batcher_) batcher_->Dispose();
  commands_.ReleaseRun();
}

void CommandRun::Start() {
  if (accepted_) return;
  accepted_ = true;
  if (command_.FileName.trimmed().isEmpty()) {
    FinishWithError(std::make_exception_ptr(ArgumentError("FileName is required.", "cmd")));
    return;
  }
  if (!commands_.TryAcceptRun()) {
    FinishWithError(std::make_exception_ptr(InvalidOperationError("A command is already running.")));
    return;
  }
  running_ = true;
  runId_ = QUuid::createUuid();
  prefix_ = QStringLiteral("[run:%1] ").arg(runId_.toString(QUuid::WithoutBraces));
  clock_.start();
  const CommandOutputOptions options = command_.OutputOptions.value_or(CommandOutputOptions{});
  const QStringConverter::Encoding encoding = options.OutputEncoding.value_or(QStringConverter::Utf8);
  batcher_ = std::make_unique<CommandOutputBatcher>(
      [this](const CommandOutput& output) { emit OutputReady(output); },
      options.ProgressFlushInterval.value_or(CommandService::kDefaultFlushInterval),
      std::max(CommandService::kMinimumBatchThreshold, options.MaxBufferedItems));
  stdout_ = std::make_unique<CommandStreamDecoder>(options.ReadMode, encoding);
  stderr_ = std::make_unique<CommandStreamDecoder>(options.ReadMode, encoding);
  TakeIn(CommandOutputKind::System, prefix_ + QStringLiteral("start: ") + command_.FileName + QLatin1Char(' ') +
                                        CommandLineFormatter::Format(command_.ArgumentList));

  process_.setProgram(CommandService::ResolveFileName(command_.FileName));
  process_.setArguments(command_.ArgumentList);
  if (command_.WorkingDirectory) process_.setWorkingDirectory(*command_.WorkingDirectory);
  if (!command_.Environment.empty()) process_.setProcessEnvironment(CommandService::EnvironmentFor(command_));
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
    const QByteArray bytes = process_.readAllStandardOutput();
    if (collecting_) stdout_->Feed(bytes, [this](const QString& text) { TakeIn(CommandOutputKind::StdOut, text); });
  });
  connect(&process_, &QProcess::readyReadStandardError, this, [this] {
    const QByteArray bytes = process_.readAllStandardError();
    if (collecting_) stderr_->Feed(bytes, [this](const QString& text) { TakeIn(CommandOutputKind::StdErr, text); });
  });
  connect(&process_, &QProcess::finished, this, [this] { OnProcessFinished(); });
  process_.start(QIODevice::ReadWrite);
  if (!process_.waitForStarted(-1)) {
    process_.disconnect(this);
    FinishWithError(std::make_exception_ptr(CommandStartError("The program '" + process_.program().toStdString() +
                                                              "' could not be started: " +
                                                              process_.errorString().toStdString())));
    return;
  }
  if (cancelRequested_) SendCancel();
}

void CommandRun::Cancel() {
  if (cancelRequested_) return;
  cancelRequested_ = true;
  collecting_ = false;
  if (running_ && process_.state() == QProcess::Running) SendCancel();
}

void CommandRun::SendCancel() {
  if (cancelSent_ || process_.state() != QProcess::Running) return;
  cancelSent_ = true;
  // The child's stdin watcher reads this line, stops its command and exits on its own.
  process_.write("cancel\n");
  process_.closeWriteChannel();
}

void CommandRun::OnProcessFinished() {
  if (collecting_) {
    const auto takeStdout = [this](const QString& text) { TakeIn(CommandOutputKind::StdOut, text); };
    const auto takeStderr = [this](const QString& text) { TakeIn(CommandOutputKind::StdErr, text); };
    stdout_->Feed(process_.readAllStandardOutput(), takeStdout);
    stderr_->Feed(process_.readAllStandardError(), takeStderr);
    stdout_->Finish(takeStdout);
    stderr_->Finish(takeStderr);
  }
  const std::chrono::nanoseconds elapsed(clock_.nsecsElapsed());
  const int exitCode = CommandService::ExitCodeOf(process_);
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
  commands_.ReleaseRun();
  emit Finished(result);
}

void CommandRun::FinishWithError(std::exception_ptr error) {
  if (batcher_) batcher_->Dispose();
  CommandResult result;
  result.RunId = runId_;
  result.Tail = running_ ? commands_.CopyTail() : std::vector<CommandOutput>{};
  result.Error = std::move(error);
  if (running_) {
    running_ = false;
    commands_.ReleaseRun();
  }
  // Never from inside Start: the caller has connected its handlers by the time this arrives.
  QMetaObject::invokeMethod(this, [this, result] { emit Finished(result); }, Qt::QueuedConnection);
}

void CommandRun::TakeIn(CommandOutputKind kind, const QString& text) {
  commands_.TakeIn(kind, text, batcher_.get());
}

}  // namespace kovra::gui
