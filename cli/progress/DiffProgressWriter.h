#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace kovra {

// Puts the diff progress line on standard error: on a terminal one line rewritten in place (a
// carriage return, the line cut to the console width, spaces over the rest of a longer previous
// line), or one complete line per update when the stream is redirected, as the desktop program
// reads it. Thread-safe (one lock); never throws. After Stop nothing more is drawn.
class DiffProgressWriter {
 public:
  // Reads the console's width in columns; 0 or less when it cannot be told.
  using WidthProbe = std::function<int()>;

  // `out` must outlive the writer. The default probe asks the terminal of standard error.
  DiffProgressWriter(std::FILE* out, bool redirected, WidthProbe width = {});

  void Overwrite(const std::string& line);
  // Ends a line drawn in place, so that what follows starts on a fresh line.
  void FinishLine();
  void Stop();

  // Cut to width - 1 columns, ending in "..." when cut; unchanged when the width is unknown.
  static std::string TrimToConsoleWidth(const std::string& line, int consoleWidth);

 private:
  std::FILE* out_;
  const bool redirected_;
  WidthProbe width_;
  std::mutex lock_;
  std::size_t lastLength_ = 0;
  bool stopped_ = false;
  bool pending_ = false;
};

}  // namespace kovra
