#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/common/IProgressSink.h"

namespace kovra {

// Decides which progress values are drawn or passed on: the first one and forced ones always,
// any other only when at least the interval has gone by since the last one that passed. Every
// progress writer and every throttled engine component owns one. Not thread-safe: its owner
// calls it under the lock that also guards what it draws.
class ProgressThrottle {
 public:
  // Whole milliseconds since a fixed start; the default counts on the monotonic clock from the
  // throttle's construction.
  using Clock = std::function<std::int64_t()>;

  explicit ProgressThrottle(std::int64_t intervalMs, Clock clock = {});

  // Whether a value may pass now; a value that passes starts the next interval.
  bool Pass(bool force);
  // Whether an unforced value would pass now, without starting an interval.
  bool Due() const;

  // Hands `value` to `sink` (may be null: then nothing happens) when it passes.
  template <class T>
  void Forward(IProgressSink<T>* sink, const T& value, bool force) {
    if (sink != nullptr && Pass(force)) sink->Report(value);
  }

 private:
  std::int64_t NowMs() const;

  const std::int64_t intervalMs_;
  const Clock clock_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::int64_t lastPassMs_ = -1;
};

}  // namespace kovra
