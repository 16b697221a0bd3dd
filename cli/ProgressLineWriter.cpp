/*
 * Writes progress text to a C++ stream or a C FILE, remembering the length of the last in-place
 * line so that a shorter one can blank out its remains. Overwrite leaves a terminal line open;
 * WriteFinal and FinishLine close it and reset that length. Stop takes the same lock as the
 * drawings, so one already under way completes before Stop returns.
 */
#include "cli/ProgressLineWriter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace kovra {

ProgressLineWriter::ProgressLineWriter(std::ostream& out, bool redirected, WidthProbe width)
    : stream_(&out), redirected_(redirected), width_(std::move(width)) {}

ProgressLineWriter::ProgressLineWriter(std::FILE* out, bool redirected, WidthProbe width)
    : file_(out), redirected_(redirected), width_(std::move(width)) {}

bool ProgressLineWriter::StandardErrorRedirected() { return ::isatty(STDERR_FILENO) != 1; }

int ProgressLineWriter::StandardErrorWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void ProgressLineWriter::Overwrite(const std::string& line) {
  std::lock_guard guard(lock_);
  if (stopped_) return;
  if (redirected_) {
    Emit(line + "\n");
    return;
  }
  // The probe runs under the lock at each drawing, so it must not call back into this writer.
  const std::string shown = width_ ? TrimToConsoleWidth(line, width_()) : line;
  std::string text = "\r" + shown;
  // After a line of 10 characters, one of 7 gets three spaces.
  if (lastLength_ > shown.size()) text.append(lastLength_ - shown.size(), ' ');
  Emit(text);
  lastLength_ = shown.size();
  lineOpen_ = true;
}

void ProgressLineWriter::WriteFinal(const std::string& line) {
  std::lock_guard guard(lock_);
  if (stopped_) return;
  Emit(redirected_ ? line + "\n" : "\r" + line + "\n");
  lastLength_ = 0;
  lineOpen_ = false;
}

void ProgressLineWriter::FinishLine() {
  std::lock_guard guard(lock_);
  if (stopped_) return;
  // Redirected lines already end in a newline and leave lineOpen_ false, so this writes nothing
  // for them but still flushes.
  Emit(lineOpen_ ? "\n" : "");
  lastLength_ = 0;
  lineOpen_ = false;
}

void ProgressLineWriter::Stop() {
  std::lock_guard guard(lock_);
  stopped_ = true;
}

std::string ProgressLineWriter::TrimToConsoleWidth(const std::string& line, int consoleWidth) {
  if (consoleWidth <= 0) return line;
  // At width 20 the limit is 19, so a longer line keeps 16 bytes and the dots.
  const std::size_t max = consoleWidth - 1 < 1 ? 1 : static_cast<std::size_t>(consoleWidth - 1);
  if (line.size() <= max) return line;
  if (max <= 3) return "...";
  return line.substr(0, max - 3) + "...";
}

// Every drawing is flushed at once: a reader of the pipe sees each line as it comes.
void ProgressLineWriter::Emit(std::string_view text) {
  if (stream_ != nullptr) {
    stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_->flush();
    return;
  }
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace kovra
