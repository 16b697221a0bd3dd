// Template definitions of ProgressReporter; included by ProgressReporter.h only.
#include <cstdio>

#include "core/common/SizeFormatter.h"

namespace kovra {

template <class T>
std::string ProgressReporter<T>::FormatBytesPart(std::int64_t doneBytes, std::int64_t totalBytes) {
  if (doneBytes <= 0 && totalBytes <= 0) return {};
  const std::int64_t reference = (doneBytes > 0 && totalBytes <= 0) ? doneBytes : totalBytes;
  const auto scaled = SizeFormatter::ScaleBytesRange(doneBytes, reference);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.1f/%.1f %s", scaled.Done, scaled.Total,
                scaled.Unit.c_str());
  return buffer;
}

template <class T>
std::optional<std::string> ProgressReporter<T>::GetTopSegment(std::string_view path) {
  std::string text(path);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  for (auto& c : text) {
    if (c == '\\') c = '/';
  }
  while (text.size() > 1 && text.compare(0, 2, "./") == 0) text.erase(0, 2);
  const auto slash = text.find('/');
  if (slash != std::string::npos && slash != 0) return text.substr(0, slash);
  if (text.empty()) return std::nullopt;
  return text;
}

template <class T>
std::string ProgressReporter<T>::FormatLine(std::int64_t done, std::int64_t total,
                                            std::int64_t doneBytes, std::int64_t totalBytes,
                                            const std::optional<std::string>& path,
                                            bool final) const {
  const std::string bytesPart = FormatBytesPart(doneBytes, totalBytes);
  std::string pathPart;
  if (path && path->find_first_not_of(" \t\r\n") != std::string::npos) {
    std::string shown = *path;
    for (auto& c : shown) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    if (shown.size() > 72) shown = "..." + shown.substr(shown.size() - 69);
    pathPart = "  " + shown;
  }
  std::string line = title_;
  line += final ? " completed.  done " : " scanning.  done ";
  line += std::to_string(done);
  line += "  found ";
  line += std::to_string(total);
  if (!bytesPart.empty()) line += "  " + bytesPart;
  line += pathPart;
  return line;
}

template <class T>
bool ProgressReporter<T>::ShouldSuppressRedirectedFinal(std::int64_t doneBytes,
                                                        std::int64_t totalBytes,
                                                        const std::string& line) const {
  if (!finalWritten_) return false;
  if (doneBytes <= 0 && totalBytes <= 0 && lastFinalTotalBytes_ > 0) return true;
  if (line == lastFinalLine_) return true;
  if (lastFinalTotalBytes_ >= totalBytes) {
    return !(lastFinalTotalBytes_ == totalBytes && doneBytes > lastFinalDoneBytes_);
  }
  return false;
}

template <class T>
void ProgressReporter<T>::Report(const T& value) {
  std::lock_guard guard(lock_);
  lastValue_ = value;
  const std::int64_t done = get_.Done(value);
  const std::int64_t total = get_.Total(value);
  const std::int64_t doneBytes = get_.DoneBytes(value);
  const std::int64_t totalBytes = get_.TotalBytes(value);
  if (done == 0 && total == 0 && doneBytes == 0 && totalBytes == 0) return;
  const bool final = get_.IsFinal(value) && total > 0 && done >= total;
  const std::optional<std::string> path = get_.Path ? get_.Path(value) : std::nullopt;
  const bool hasPath = path && path->find_first_not_of(" \t\r\n") != std::string::npos;
  if (hasPath) lastPath_ = *path;
  const std::optional<std::string> top = hasPath ? GetTopSegment(*path) : std::nullopt;
  const bool topChanged = top && !top->empty() && *top != lastTopSegment_;
  if (!throttle_.Pass(final || topChanged)) return;
  const std::optional<std::string> shown =
      (final && !hasPath) ? std::optional<std::string>(lastPath_) : path;
  const std::string line = FormatLine(done, total, doneBytes, totalBytes, shown, final);
  if (final && redirected_) {
    if (ShouldSuppressRedirectedFinal(doneBytes, totalBytes, line)) return;
    finalWritten_ = true;
    lastFinalLine_ = line;
    lastFinalTotalBytes_ = totalBytes;
    lastFinalDoneBytes_ = doneBytes;
  }
  line_.Overwrite(line);
  if (top && !top->empty()) lastTopSegment_ = *top;
}

template <class T>
void ProgressReporter<T>::FlushCompletedLine() {
  std::lock_guard guard(lock_);
  if (!lastValue_) return;
  const T& value = *lastValue_;
  const std::int64_t doneBytes = get_.DoneBytes(value);
  const std::int64_t totalBytes = get_.TotalBytes(value);
  std::optional<std::string> path = get_.Path ? get_.Path(value) : std::nullopt;
  if (!path || path->find_first_not_of(" \t\r\n") == std::string::npos) path = lastPath_;
  const std::string line =
      FormatLine(get_.Done(value), get_.Total(value), doneBytes, totalBytes, path, true);
  if (redirected_) {
    if (doneBytes <= 0 && totalBytes <= 0) return;
    if (finalWritten_ && lastFinalLine_ == line) return;
  }
  line_.WriteFinal(line);
}

}  // namespace kovra
