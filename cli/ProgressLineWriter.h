#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace kovra {

// Puts a command's progress line on standard error. On a terminal one line is rewritten in place
// (a carriage return, the line, spaces over the rest of a longer previous line), cut to the
// console width when a width probe is given; when the stream is redirected every drawing is one
// complete line, as the desktop program reads it through a pipe. Every command's progress
// renderer draws through one. Thread-safe (one lock; a renderer that holds its own lock takes it
// first); never throws from the streams' side. After Stop nothing more is drawn.
class ProgressLineWriter {
 public:
  // Reads the console's width in columns; 0 or less when it cannot be told.
  using WidthProbe = std::function<int()>;

  // The stream must outlive the writer; `redirected` says whether it is a pipe or a file rather
  // than a terminal.
  ProgressLineWriter(std::ostream& out, bool redirected, WidthProbe width = {});
  ProgressLineWriter(std::FILE* out, bool redirected, WidthProbe width = {});

  // Whether standard error is a pipe or a file rather than a terminal.
  static bool StandardErrorRedirected();
  // The width of the terminal of standard error, 0 when it is not a terminal.
  static int StandardErrorWidth();

  // Draws `line` over the line drawn before.
  void Overwrite(const std::string& line);
  // Draws `line` and ends it, so the next drawing starts a fresh line.
  void WriteFinal(const std::string& line);
  // Ends a line drawn in place, so that what follows starts on a fresh line.
  void FinishLine();
  void Stop();

  // Cut to width - 1 columns, ending in "..." when cut; unchanged when the width is unknown.
  static std::string TrimToConsoleWidth(const std::string& line, int consoleWidth);

 private:
  void Emit(std::string_view text);

  std::ostream* const stream_ = nullptr;
  std::FILE* const file_ = nullptr;
  const bool redirected_;
  const WidthProbe width_;
  std::mutex lock_;
  std::size_t lastLength_ = 0;
  bool lineOpen_ = false;
  bool stopped_ = false;
};

}  // namespace kovra
