#pragma once

#include <QString>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandOutput.h"
#include "gui/run/commands/CommandOutputBatcher.h"
#include "gui/run/commands/CommandRun.h"

namespace kovra::gui {

// The desktop program's only way to run `kovra` (or, in tests, any program): starts the child with
// an argument list, never through a shell, with all three standard streams as pipes; streams its
// output lines (or chunks) to an optional progress sink in batches; keeps a bounded tail of every
// item of the run (output of both streams and the runner's own start, exit and canceled lines);
// and cancels by writing "cancel\n" to the child's standard input and closing it, then waiting for
// the child to exit however long that takes. The child is never killed: it stops its own command
// and exits (130 for a cancelled `kovra`).
//
// Each run is a CommandRun, which the UI thread's own event loop drives. One run at a time: a
// second run while one is accepted is refused with InvalidOperationError "A command is already
// running." and leaves the running one and its tail alone.
class CommandService {
 public:
  static constexpr std::size_t kMinimumTailCapacity = 100;

  // The tail keeps max(tailCapacity, 100) items.
  explicit CommandService(int tailCapacity);
  // A run still going is cancelled and its child waited for; the run then reports Abandoned, not
  // Finished, as whoever waited for its end goes with the service.
  ~CommandService();
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  // True from the moment a run is accepted until its clean-up has ended. Any thread.
  bool IsRunning() const;

  // A CommandRun of `cmd` through this service (not started yet).
  std::unique_ptr<CommandRun> Prepare(const CommandLine& cmd, QObject* parent = nullptr);

  // Runs `cmd` to the end, blocking its caller in a local event loop: only for callers that
  // cannot yet continue from CommandRun::Finished. The result is cancelled when cancel was
  // requested and the child then exited with a code other than 0 (a child that finished its work
  // anyway, with 0, completed), or when the child exited with 130 by itself. Throws the result's
  // Error (ArgumentError, InvalidOperationError, CommandStartError). `stop` may be requested from
  // any thread; the sink is called on the UI thread.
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
  friend class CommandRun;

  // Marks the service running `run` and empties the tail; false when it runs another.
  bool TryAccept(CommandRun* run);
  void Release();
  void Keep(const CommandOutput& item);
  std::vector<CommandOutput> CopyTail() const;

  mutable std::mutex lock_;
  std::deque<CommandOutput> tail_;
  std::size_t capacity_;
  bool running_ = false;
  CommandRun* current_ = nullptr;
};

}  // namespace kovra::gui
