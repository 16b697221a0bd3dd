#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/progress/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"
#include "core/delete/DeleteProgress.h"

namespace kovra {

// Draws the phases of snapshot deletes on standard error: on a terminal one line rewritten in
// place (at most every 200 ms unless forced), when redirected one line per drawing. From the
// first staging on every drawing shows the staging text. Used on the command's thread only.
class DeleteProgressReporter final : public IProgressSink<DeleteProgress> {
 public:
  // Without `clock` the monotonic clock times the throttle.
  explicit DeleteProgressReporter(std::FILE* stream = stderr, ProgressThrottle::Clock clock = {});

  // Phase 3 (done) is ignored; any other phase becomes the current one.
  void Report(const DeleteProgress& progress) override;
  void MaybeRender(bool force);
  // With `render`, draws once more; then ends an open terminal line with a line end.
  void FinishLine(bool render);

 private:
  ProgressLineWriter line_;
  ProgressThrottle throttle_;
  std::int32_t phase_ = 0;
  bool stagingSeen_ = false;
};

}  // namespace kovra
