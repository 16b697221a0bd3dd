#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/delete/DeleteProgress.h"

namespace kovra {

// Draws the phases of snapshot deletes on standard error: on a terminal one line rewritten in
// place (at most every 200 ms unless forced), when redirected one line per drawing. From the
// first staging on every drawing shows the staging text. Used on the command's thread only.
class DeleteProgressReporter {
 public:
  explicit DeleteProgressReporter(std::FILE* stream = stderr);

  // Phase 3 (done) is ignored; any other phase becomes the current one.
  void Report(const DeleteProgress& progress);
  void MaybeRender(bool force);
  // With `render`, draws once more; then ends an open terminal line with a line end.
  void FinishLine(bool render);

 private:
  std::FILE* stream_;
  bool interactive_;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::int64_t> lastRenderMs_;
  std::size_t lastLength_ = 0;
  std::int32_t phase_ = 0;
  bool stagingSeen_ = false;
  bool lineOpen_ = false;
};

}  // namespace kovra
