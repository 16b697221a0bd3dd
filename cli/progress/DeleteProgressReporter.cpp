#include "cli/progress/DeleteProgressReporter.h"

#include <unistd.h>

#include <string>

#include <fmt/format.h>

namespace kovra {

DeleteProgressReporter::DeleteProgressReporter(std::FILE* stream)
    : stream_(stream),
      interactive_(::isatty(::fileno(stream)) == 1),
      started_(std::chrono::steady_clock::now()) {}

void DeleteProgressReporter::Report(const DeleteProgress& progress) {
  if (progress.Phase == 3) return;
  phase_ = progress.Phase;
  if (phase_ == 2) stagingSeen_ = true;
  MaybeRender(false);
}

void DeleteProgressReporter::MaybeRender(bool force) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started_)
                               .count();
  if (!force && lastRenderMs_ && now - *lastRenderMs_ < 200) return;
  lastRenderMs_ = now;
  const int shown = stagingSeen_ ? 2 : phase_;
  const std::string text = shown == 2   ? "Deleting (stage)... staging snapshot to trash"
                           : shown == 1 ? "Deleting (manifestdb)..."
                                        : "Deleting (start)...";
  std::fflush(stdout);
  if (!interactive_) {
    fmt::print(stream_, "{}\n", text);
    lastLength_ = 0;
  } else {
    const std::size_t pad = lastLength_ > text.size() ? lastLength_ - text.size() : 0;
    fmt::print(stream_, "\r{}{}", text, std::string(pad, ' '));
    lastLength_ = text.size();
  }
  std::fflush(stream_);
  lineOpen_ = true;
}

void DeleteProgressReporter::FinishLine(bool render) {
  if (render) MaybeRender(true);
  if (lineOpen_) {
    if (interactive_) fmt::print(stream_, "\n");
    std::fflush(stream_);
    lineOpen_ = false;
    lastLength_ = 0;
  }
}

}  // namespace kovra
