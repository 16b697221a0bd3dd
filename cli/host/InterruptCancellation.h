#pragma once

#include <signal.h>

#include <iterator>
#include <stop_token>

#include "core/common/WorkerGroup.h"

namespace kovra {

// Turns Ctrl+C (SIGINT), SIGTERM and SIGHUP into a stop request on the run's source instead of
// ending the process: `kill`, a service manager's stop, a shutdown and a closed terminal all give
// the run its own clean-up and exit 130, as Ctrl+C does (SIGKILL still ends a run that ignores
// the request). The signal handler only writes one byte to a pipe (async-signal-safe); a
// dedicated thread reads it and requests stop. One instance at a time per process, owned by the
// host's main flow; destruction restores the previous dispositions and joins the thread.
// ThreadStartError when the thread cannot be started; nothing is installed then.
class InterruptCancellation {
 public:
  explicit InterruptCancellation(std::stop_source source);
  ~InterruptCancellation();
  InterruptCancellation(const InterruptCancellation&) = delete;
  InterruptCancellation& operator=(const InterruptCancellation&) = delete;

 private:
  std::stop_source source_;
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

  struct sigaction previous_[std::size(kSignals)] {};
  bool installed_[std::size(kSignals)] {};
  WorkerGroup reader_ = WorkerGroup::ForHostThread("the Ctrl+C handler's thread");
};

}  // namespace kovra
