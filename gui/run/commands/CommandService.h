#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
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
// the child to exit: it stops its own command and exits (130 for a cancelled `kovra`). A run that
// nobody waits for any more (its service or the run itself destroyed while the child lives) lets
// the child go after the same request, and the child is killed when it has not exited within the
// stop grace (see AbandonedChild).
//
// Each run is a CommandRun, which the UI thread's own event loop drives. One run at a time: a
// second run while one is accepted is refused with InvalidOperationError "A command is already
// running." and leaves the running one and its tail alone. The child of an abandoned run (of
// this service or of any other) may still hold the repository's lock while it stops: a run
// started meanwhile waits (CommandRun::Waiting) until every such child has ended, and so does
// every run started while others wait; they then start one after another, in the order asked.
class CommandService {
 public:
  static constexpr std::size_t kMinimumTailCapacity = 100;
  // How long the child of an abandoned run may take to stop after its cancel request.
  static constexpr std::chrono::milliseconds kDefaultStopGrace{10000};

  // The tail keeps max(tailCapacity, 100) items.
  explicit CommandService(int tailCapacity, std::chrono::milliseconds stopGrace = kDefaultStopGrace);
  // A run still going is cancelled and its child let go (never waited for here); the run then
  // reports Abandoned, not Finished, as whoever waited for its end goes with the service.
  ~CommandService();
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  // True from the moment a run is accepted until its clean-up has ended, while a run waits, and
  // while the child of a run it let go is stopping. Any thread.
  bool IsRunning() const;
  std::chrono::milliseconds StopGrace() const { return stopGrace_; }

  // A CommandRun of `cmd` through this service (not started yet).
  std::unique_ptr<CommandRun> Prepare(const CommandLine& cmd, QObject* parent = nullptr);

  // "kovra" or "kovra.exe" in any case, without a folder part, becomes the absolute path of
  // cli/kovra beside this program's executable when that file exists (the build tree), else of
  // kovra beside it (an installed bin folder); any other name is returned unchanged (and then
  // looked up on the search path when it has no folder part).
  static QString ResolveFileName(const QString& fileName);
  // The same lookup beside `programDir` instead of this program's folder.
  static QString ResolveFileName(const QString& fileName, const QString& programDir);

 private:
  friend class CommandRun;

  enum class Admission { Accepted, Refused, Waiting };

  // Marks the service running `run` and empties the tail (Accepted); Refused while it runs
  // another with none waiting; else queues `run`, which StartWaiting begins later.
  Admission TryAccept(CommandRun* run);
  void Release();
  // `run` let its child go to `watch`, which is destroyed once the child has ended.
  void ReleaseStopping(QObject* watch);
  // A waiting run that went.
  void Forget(CommandRun* run);
  // Begins the first waiting run once the service is free and no abandoned child is stopping.
  void StartWaiting();
  void ScheduleWaiting();
  void Keep(const CommandOutput& item);
  std::vector<CommandOutput> CopyTail() const;

  mutable std::mutex lock_;
  std::deque<CommandOutput> tail_;
  std::size_t capacity_;
  const std::chrono::milliseconds stopGrace_;
  bool running_ = false;
  int stopping_ = 0;
  CommandRun* current_ = nullptr;
  std::deque<CommandRun*> waiting_;
  // The receiver of the service's queued calls: none arrives after the service went.
  std::unique_ptr<QObject> context_;
};

}  // namespace kovra::gui
