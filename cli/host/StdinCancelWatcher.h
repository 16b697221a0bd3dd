#pragma once

#include <memory>
#include <stop_token>
#include <string_view>

#include "core/common/WorkerGroup.h"

namespace kovra {

// Lets a controlling program stop the run by writing a cancel line ("cancel", "ctrl+c" in any
// ASCII case, or U+0003 alone, blanks around allowed) to standard input. A thread of its own reads
// the descriptor line by line and only ever requests stop on the run's source; it ends at end of input
// (closing the pipe does not cancel), at a cancel line, at a read failure, as soon as stop is
// requested elsewhere, or when the watcher is destroyed, which wakes and joins it.
class StdinCancelWatcher {
 public:
  // Whether a watcher applies: standard input is not a terminal, or KOVRA_STDIN_CANCEL is exactly
  // "1".
  static bool Applies(int fd);
  static bool IsCancelLine(std::string_view line);

  // Starts watching `fd`, which must stay open for the life of the process (standard input).
  // ThreadStartError when the watching thread cannot be started.
  static std::unique_ptr<StdinCancelWatcher> Start(int fd, std::stop_source source);

  // Blocks until the watcher has ended. The host never calls it; it lets a caller that owns `fd`
  // know that nothing reads it any more.
  void WaitUntilEnded();

  struct State;

 private:
  explicit StdinCancelWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
  // Destroyed first: its stop wakes the reading thread, which it then joins.
  WorkerGroup thread_ = WorkerGroup::ForHostThread("the standard-input cancel watcher's thread");
};

}  // namespace kovra
