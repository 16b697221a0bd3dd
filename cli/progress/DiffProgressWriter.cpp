/*
 * Keeps one progress line current, with a mutex around each drawing. Overwrite remembers the
 * length it last drew in place, and the next call uses it to blank leftovers; FinishLine clears
 * that memory. Stop silences only Overwrite, so FinishLine can still end a line left open.
 */
#include "cli/progress/DiffProgressWriter.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kovra {
namespace {

int StandardErrorWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

DiffProgressWriter::DiffProgressWriter(std::FILE* out, bool redirected, WidthProbe width)
    : out_(out), redirected_(redirected), width_(width ? std::move(width) : &StandardErrorWidth) {}

void DiffProgressWriter::Overwrite(const std::string& line) {
  std::lock_guard guard(lock_);
  if (stopped_) return;
  if (redirected_) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    pending_ = false;
    lastLength_ = 0;
    return;
  }
  const std::string shown = TrimToConsoleWidth(line, width_());
  std::string text = "\r" + shown;
  // After 10 characters a line of 6 gets 4 spaces, and lastLength_ then becomes 6.
  if (lastLength_ > shown.size()) text.append(lastLength_ - shown.size(), ' ');
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  lastLength_ = shown.size();
  pending_ = true;
}

void DiffProgressWriter::FinishLine() {
  std::lock_guard guard(lock_);
  if (!redirected_ && pending_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  pending_ = false;
  lastLength_ = 0;
}

void DiffProgressWriter::Stop() {
  std::lock_guard guard(lock_);
  stopped_ = true;
}

std::string DiffProgressWriter::TrimToConsoleWidth(const std::string& line, int consoleWidth) {
  if (consoleWidth <= 0) return line;
  // The last column stays free so the terminal does not wrap. Width 80 gives 79: 76 bytes of text
  // and three dots.
  const std::size_t max = consoleWidth - 1 < 1 ? 1 : static_cast<std::size_t>(consoleWidth - 1);
  if (line.size() <= max) return line;
  if (max <= 3) return "...";
  return line.substr(0, max - 3) + "...";
}

}  // namespace kovra
