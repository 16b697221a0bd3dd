#include "gui/run/commands/CommandService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <memory>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/run/commands/CommandStreamDecoder.h"

namespace kovra::gui {

namespace {

// Clears the running flag when the run's clean-up has ended, whatever way Run leaves.
class RunningFlagReset {
 public:
  RunningFlagReset(std::mutex& lock, bool& running) : lock_(lock), running_(running) {}
  ~RunningFlagReset() {
    std::lock_guard guard(lock_);
    running_ = false;
  }

 private:
  std::mutex& lock_;
  bool& running_;
};

}  // namespace

int CommandService::ExitCodeOf(const QProcess& process) {
  // Qt reports a child ended by a signal with the signal's number; the shells' convention keeps
  // it apart from a code the child chose.
  return process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode()
                                                     : process.exitCode();
}

QProcessEnvironment CommandService::EnvironmentFor(const CommandLine& cmd) {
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

CommandService::CommandService(int tailCapacity)
    : capacity_(std::max<std::size_t>(kMinimumTailCapacity,
                                      tailCapacity > 0 ? static_cast<std::size_t>(tailCapacity) : 0)) {}

bool CommandService::IsRunning() const {
  std::lock_guard guard(lock_);
  return running_;
}

CommandResult CommandService::Run(const CommandLine& cmd, const CommandProgressSink& progress,
                                  std::stop_token stop) {
  if (cmd.FileName.trimmed().isEmpty()) throw ArgumentError("FileName is required.", "cmd");
  if (!TryAcceptRun()) throw InvalidOperationError("A command is already running.");
  RunningFlagReset reset(lock_, running_);

  const QUuid runId = QUuid::createUuid();
  QElapsedTimer clock;
  clock.start();
  const CommandOutputOptions options = cmd.OutputOptions.value_or(CommandOutputOptions{});
  const QStringConverter::Encoding encoding =
      options.OutputEncoding.value_or(QStringConverter::Utf8);
  std::unique_ptr<CommandOutputBatcher> batcher;
  if (progress) {
    batcher = std::make_unique<CommandOutputBatcher>(
        progress, options.ProgressFlushInterval.value_or(kDefaultFlushInterval),
        std::max(kMinimumBatchThreshold, options.MaxBufferedItems));
  }
  const QString prefix = QStringLiteral("[run:%1] ").arg(runId.toString(QUuid::WithoutBraces));
  TakeIn(CommandOutputKind::System,
         prefix + QStringLiteral("start: ") + cmd.FileName + QLatin1Char(' ') +
             CommandLineFormatter::Format(cmd.ArgumentList),
         batcher.get());

  CommandStreamDecoder stdoutDecoder(options.ReadMode, encoding);
  CommandStreamDecoder stderrDecoder(options.ReadMode, encoding);
  const auto takeStdout = [&](const QString& text) {
    TakeIn(CommandOutputKind::StdOut, text, batcher.get());
  };
  const auto takeStderr = [&](const QString& text) {
    TakeIn(CommandOutputKind::StdErr, text, batcher.get());
  };
  // Cancelling stops the collection at once; what the child writes later is read (so its pipes
  // never fill up) and dropped.
  bool collecting = !stop.stop_requested();
  bool exited = false;
  bool cancelRequested = false;

  QEventLoop loop;
  QProcess process;
  process.setProgram(ResolveFileName(cmd.FileName));
  process.setArguments(cmd.ArgumentList);
  if (cmd.WorkingDirectory) process.setWorkingDirectory(*cmd.WorkingDirectory);
  if (!cmd.Environment.empty()) process.setProcessEnvironment(EnvironmentFor(cmd));
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
    const QByteArray bytes = process.readAllStandardOutput();
    if (collecting) stdoutDecoder.Feed(bytes, takeStdout);
  });
  QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] {
    const QByteArray bytes = process.readAllStandardError();
    if (collecting) stderrDecoder.Feed(bytes, takeStderr);
  });
  QObject::connect(&process, &QProcess::finished, &loop, [&] {
    exited = true;
    loop.quit();
  });

  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(-1)) {
    throw CommandStartError("The program '" + process.program().toStdString() +
                            "' could not be started: " + process.errorString().toStdString());
  }

  const auto requestCancel = [&] {
    collecting = false;
    if (exited || process.state() == QProcess::NotRunning) return;
    cancelRequested = true;
    // The child's stdin watcher reads this line, stops its command and exits on its own.
    process.write("cancel\n");
    process.closeWriteChannel();
  };
  // The token may fire on any thread; the request itself runs on this thread's loop. Pending
  // requests die with `loop` when Run returns.
  std::stop_callback onStop(stop, [&loop, &requestCancel] {
    QMetaObject::invokeMethod(&loop, requestCancel, Qt::QueuedConnection);
  });

  while (!exited) {
    if (loop.exec() != 0) {
      // The application is quitting and nested loops return at once: wait without one.
      process.waitForFinished(-1);
      break;
    }
  }

  if (collecting) {
    stdoutDecoder.Feed(process.readAllStandardOutput(), takeStdout);
    stderrDecoder.Feed(process.readAllStandardError(), takeStderr);
    stdoutDecoder.Finish(takeStdout);
    stderrDecoder.Finish(takeStderr);
  }
  const std::chrono::nanoseconds elapsed(clock.nsecsElapsed());
  const int exitCode = ExitCodeOf(process);
  // A child that finished its work with 0 while the cancel line was on its way completed.
  const bool cancelled = cancelRequested ? exitCode != 0 : exitCode == 130;
  if (cancelRequested && cancelled) {
    TakeIn(CommandOutputKind::System,
           prefix + QStringLiteral("canceled elapsed=") + CommandLineFormatter::FormatElapsed(elapsed),
           batcher.get());
  } else {
    TakeIn(CommandOutputKind::System,
           prefix + QStringLiteral("exit=%1 elapsed=").arg(exitCode) +
               CommandLineFormatter::FormatElapsed(elapsed),
           batcher.get());
  }
  if (batcher) batcher->Dispose();

  CommandResult result;
  result.RunId = runId;
  result.ExitCode = exitCode;
  result.WasCancelled = cancelled;
  result.Elapsed = elapsed;
  result.Tail = CopyTail();
  return result;
}

bool CommandService::TryAcceptRun() {
  std::lock_guard guard(lock_);
  if (running_) return false;
  tail_.clear();
  running_ = true;
  return true;
}

void CommandService::ReleaseRun() {
  std::lock_guard guard(lock_);
  running_ = false;
}

QString CommandService::ResolveFileName(const QString& fileName) {
  return ResolveFileName(fileName, QCoreApplication::applicationDirPath());
}

QString CommandService::ResolveFileName(const QString& fileName, const QString& programDir) {
  const QString trimmed = fileName.trimmed();
  if (trimmed.isEmpty() || fileName.contains(QLatin1Char('/'))) return fileName;
  if (fileName.compare(QLatin1String("kovra"), Qt::CaseInsensitive) != 0 &&
      fileName.compare(QLatin1String("kovra.exe"), Qt::CaseInsensitive) != 0) {
    return fileName;
  }
  for (const QString& candidate : {programDir + QStringLiteral("/cli/kovra"), programDir + QStringLiteral("/kovra")}) {
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return fileName;
}

void CommandService::TakeIn(CommandOutputKind kind, const QString& text,
                            CommandOutputBatcher* batcher) {
  CommandOutput item{QDateTime::currentDateTime(), kind, text};
  {
    std::lock_guard guard(lock_);
    if (tail_.size() >= capacity_) tail_.pop_front();
    tail_.push_back(item);
  }
  if (batcher) batcher->Add(item);
}

std::vector<CommandOutput> CommandService::CopyTail() const {
  std::lock_guard guard(lock_);
  return {tail_.begin(), tail_.end()};
}

}  // namespace kovra::gui
