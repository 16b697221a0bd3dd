#include "core/common/ProgressThrottle.h"

#include <utility>

namespace kovra {

ProgressThrottle::ProgressThrottle(std::int64_t intervalMs, Clock clock)
    : intervalMs_(intervalMs), clock_(std::move(clock)) {}

bool ProgressThrottle::Pass(bool force) {
  const std::int64_t now = NowMs();
  if (!force && lastPassMs_ >= 0 && now - lastPassMs_ < intervalMs_) return false;
  lastPassMs_ = now;
  return true;
}

bool ProgressThrottle::Due() const {
  return lastPassMs_ < 0 || NowMs() - lastPassMs_ >= intervalMs_;
}

std::int64_t ProgressThrottle::NowMs() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started_)
      .count();
}

}  // namespace kovra
