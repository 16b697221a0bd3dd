#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/common/IProgressSink.h"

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
  // a terminal.
  ProgressReporter(std::string title, Getters getters, std::ostream& out, bool redirected)
      : title_(std::move(title)),
        get_(std::move(getters)),
        out_(out),
        redirected_(redirected),
        started_(std::chrono::steady_clock::now()) {}

  void Report(const T& value) override;
  void FlushCompletedLine();

  std::string FormatLine(std::int64_t done, std::int64_t total, std::int64_t doneBytes,
                         std::int64_t totalBytes, const std::optional<std::string>& path,
                         bool final) const;
  static std::string FormatBytesPart(std::int64_t doneBytes, std::int64_t totalBytes);
  static std::optional<std::string> GetTopSegment(std::string_view path);

 private:
  void WriteOverwrite(const std::string& line);
  bool ShouldSuppressRedirectedFinal(std::int64_t doneBytes, std::int64_t totalBytes,
                                     const std::string& line) const;
  std::int64_t ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - started_)
        .count();
  }

  const std::string title_;
  const Getters get_;
  std::ostream& out_;
  const bool redirected_;
  const std::chrono::steady_clock::time_point started_;

  std::mutex lock_;
  std::int64_t lastWriteMs_ = -1;
  std::optional<T> lastValue_;
  std::string lastPath_;
  std::string lastTopSegment_;
  std::size_t lastInPlaceLength_ = 0;
  bool finalWritten_ = false;
  std::string lastFinalLine_;
  std::int64_t lastFinalDoneBytes_ = -1;
  std::int64_t lastFinalTotalBytes_ = -1;
};

}  // namespace kovra

#include "cli/progress/ProgressReporter.inl"
