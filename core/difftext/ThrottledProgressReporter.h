#pragma once

#include <chrono>
#include <cstdint>

#include "core/common/IProgressSink.h"

namespace kovra {

// Passes an engine component's progress values to the caller's sink at most once per 200 ms:
// a value that comes sooner after the last one passed on is dropped unless it is forced, and the
// first value always passes. Every component (line index, difference, renderer, hashing) makes a
// reporter of its own over the one sink, so each has its own window. One flow at a time; no lock
// (the sink locks what it draws). The sink may be null and must outlive the reporter.
template <class T>
class ThrottledProgressReporter {
 public:
  static constexpr std::int64_t kIntervalMs = 200;

  explicit ThrottledProgressReporter(IProgressSink<T>* sink)
      : sink_(sink), started_(std::chrono::steady_clock::now()) {}

  void Report(const T& value, bool force) {
    if (sink_ == nullptr) return;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started_)
                                 .count();
    if (!force && lastPassedMs_ >= 0 && now - lastPassedMs_ < kIntervalMs) return;
    lastPassedMs_ = now;
    sink_->Report(value);
  }

 private:
  IProgressSink<T>* sink_;
  std::chrono::steady_clock::time_point started_;
  std::int64_t lastPassedMs_ = -1;
};

}  // namespace kovra
