#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <vector>

#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandOutput.h"
#include "gui/run/commands/CommandOutputBatcher.h"

namespace kovra::gui {

// The desktop program's only way to run `kovra` (or, in tests, any program): starts the child with
// an argument list, never through a shell, with all three standard streams as pipes; streams its
// output lines (or chunks) to an optional progress sink in batches; keeps a bounded tail of every
// item of the run (output of both streams and the runner's own start, exit and canceled lines);
// and cancels by writing "cancel\n" to the child's standard input and closing it, then waiting for
// the child to exit however long that takes. The child is never killed: it stops its own command
// and exits (130 for a cancelled `kovra`).
//
// One run at a time: a second run while one is accepted is refused with InvalidOperationError "A
// command is already running." and leaves the running one and its tail alone. A CommandRun runs
// without blocking its caller; Run, for callers not yet continuing from CommandRun::Finished, is
// called on the UI thread and blocks its caller while it runs a local event loop until the child
// has exited; the sink is called on that thread from inside that loop. `stop` may be requested
// from any thread.
class CommandRun;

class CommandService {
 public:
  static constexpr std::size_t kMinimumTailCapacity = 100;
  // Output batching when the command's options leave it open: a flush every 50 ms, and at once
  // when this many items (or the options' larger number) are waiting.
  static constexpr std::chrono::milliseconds kDefaultFlushInterval{50};
  static constexpr int kMinimumBatchThreshold = 1000;

  // The tail keeps max(tailCapacity, 100) items.
  explicit CommandService(int tailCapacity);
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  // True from the moment a run is accepted until its clean-up has ended. Any thread.
  bool IsRunning() const;

  // Runs `cmd` to the end. The result is cancelled when cancel was requested and the child then
  // exited with a code other than 0 (a child that finished its work anyway, with 0, completed),
  // or when the child exited with 130 by itself. Throws ArgumentError for a blank FileName,
  // InvalidOperationError while another run is accepted (both before anything starts), and
  // CommandStartError when the child could not be started (after the start line was reported).
  CommandResult Run(const CommandLine& cmd, const CommandProgressSink& progress,
                    std::stop_token stop);

  // "kovra" or "kovra.exe" in any case, without a folder part, becomes the absolute path of
  // cli/kovra beside this program's executable when that file exists (the build tree), else of
  // kovra beside it (an installed bin folder); any other name is returned unchanged (and then
  // looked up on the search path when it has no folder part).
  static QString ResolveFileName(const QString& fileName);
  // The same lookup beside `programDir` instead of this program's folder.
  static QString ResolveFileName(const QString& fileName, const QString& programDir);

 private:
  // A CommandRun holds the service through these: accepted from its start until just before it
  // reports its end.
  friend class CommandRun;
  // Marks the service running and empties the tail; false while another run is accepted.
  bool TryAcceptRun();
  void ReleaseRun();
  // The child's exit code, 128 + the signal for a child a signal ended.
  static int ExitCodeOf(const QProcess& process);
  // The inherited environment with the command's changes applied in order.
  static QProcessEnvironment EnvironmentFor(const CommandLine& cmd);

  void TakeIn(CommandOutputKind kind, const QString& text, CommandOutputBatcher* batcher);
  std::vector<CommandOutput> CopyTail() const;

  mutable std::mutex lock_;
  std::deque<CommandOutput> tail_;
  std::size_t capacity_;
  bool running_ = false;
};

}  // namespace kovra::gui
