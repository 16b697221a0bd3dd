#pragma once

#include <optional>
#include <stop_token>
#include <utility>

#include "core/common/KovraErrors.h"

namespace kovra::gui {

// Makes only the newest background load count: every Restart (or RunLatest) requests a stop on
// the token it handed out before and hands out a fresh one. A load checks its token after each
// background step and again on the UI thread before it applies anything, so a load that was
// superseded while its worker read applies nothing. Older loads are not waited for; they give up
// at their next check. The token stays current after its load has finished, until the next
// Restart, Cancel or destruction. No lock: UI thread only.
class AsyncCtsGuard {
 public:
  AsyncCtsGuard() = default;
  ~AsyncCtsGuard() { Cancel(); }
  AsyncCtsGuard(const AsyncCtsGuard&) = delete;
  AsyncCtsGuard& operator=(const AsyncCtsGuard&) = delete;

  // Requests a stop on the current token, if any, and forgets it. Never fails.
  void Cancel() noexcept;
  // Cancel, then a fresh current token.
  std::stop_token Restart();
  // Restart, then `work` with the fresh token. `work` starts the load (it may run its reads on a
  // worker and post the rest to the UI thread) and returns. A stop it reports by throwing
  // OperationCanceledError is swallowed, so a superseded caller simply goes on; anything else it
  // throws reaches the caller, and the fresh token stays current.
  template <typename Work>
  void RunLatest(Work&& work) {
    const std::stop_token token = Restart();
    try {
      std::forward<Work>(work)(token);
    } catch (const OperationCanceledError&) {
    }
  }
  // Same as Cancel.
  void Dispose() noexcept { Cancel(); }
  // True while a token is current (after Restart or RunLatest, until Cancel).
  bool HasCurrent() const noexcept { return current_.has_value(); }

 private:
  std::optional<std::stop_source> current_;
};

}  // namespace kovra::gui
