#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/progress/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"

namespace kovra {

// Draws an engine's progress on standard error: one line rewritten in place on a terminal, or one
// line per update when the stream is redirected (the desktop program reads it that way), at most
// one line per 200 ms (more when the top-level folder of the current path changes), and a closing
// "completed" line. Six getters read the numbers out of a progress value of type T.
// Report and FlushCompletedLine are thread-safe (one lock); they never throw.
template <class T>
class ProgressReporter final : public IProgressSink<T> {
 public:
  struct Getters {
    std::function<std::int64_t(const T&)> Done;
    std::function<std::int64_t(const T&)> Total;
    std::function<std::int64_t(const T&)> DoneBytes;
    std::function<std::int64_t(const T&)> TotalBytes;
    std::function<std::optional<std::string>(const T&)> Path;  // may be empty: no path shown
    std::function<bool(const T&)> IsFinal;
  };

  // `out` must outlive the reporter; `redirected` says whether it is a pipe or file rather than
  // a terminal. Without `clock` the monotonic clock times the throttle.
  ProgressReporter(std::string title, Getters getters, std::ostream& out, bool redirected,
                   ProgressThrottle::Clock clock = {})
      : title_(std::move(title)),
        get_(std::move(getters)),
        redirected_(redirected),
        line_(out, redirected),
        throttle_(200, std::move(clock)) {}

  void Report(const T& value) override;
  void FlushCompletedLine();

  std::string FormatLine(std::int64_t done, std::int64_t total, std::int64_t doneBytes,
                         std::int64_t totalBytes, const std::optional<std::string>& path,
                         bool final) const;
  static std::string FormatBytesPart(std::int64_t doneBytes, std::int64_t totalBytes);
  static std::optional<std::string> GetTopSegment(std::string_view path);

 private:
  bool ShouldSuppressRedirectedFinal(std::int64_t doneBytes, std::int64_t totalBytes,
                                     const std::string& line) const;

  const std::string title_;
  const Getters get_;
  const bool redirected_;
  ProgressLineWriter line_;

  std::mutex lock_;
  ProgressThrottle throttle_;
  std::optional<T> lastValue_;
  std::string lastPath_;
  std::string lastTopSegment_;
  bool finalWritten_ = false;
  std::string lastFinalLine_;
  std::int64_t lastFinalDoneBytes_ = -1;
  std::int64_t lastFinalTotalBytes_ = -1;
};

}  // namespace kovra

#include "cli/progress/ProgressReporter.inl"
