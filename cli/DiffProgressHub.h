#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "cli/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"
#include "core/diff/DiffProgress.h"
#include "core/diff/DiffResult.h"

namespace kovra {

// Merges what a running diff reports into one progress line: the engine's DiffProgress values
// (through Report, from any thread) and, for a working-folder side, the entries and bytes its
// hashing has delivered (ReportWorking). Draws at most once per 200 ms, never an initial line of
// zeros, and always the forced lines (a working side finishing, the final line). Thread-safe:
// one lock over the state and every drawing, always taken before the writer's own.
class DiffProgressHub final : public IProgressSink<DiffProgress> {
 public:
  // `writer` must outlive the hub. The tokens are the sides as typed.
  DiffProgressHub(ProgressLineWriter& writer, bool leftIsWorkingFolder, bool rightIsWorkingFolder,
                  std::string leftToken, std::string rightToken);

  void Report(const DiffProgress& value) override;
  void ReportWorking(bool left, std::int64_t entries, std::int64_t bytes);
  void FinishWorking(bool left);
  // The last line, drawn from the complete counts; "compared" is the sum of the four counts.
  void RenderFinalFromResult(const DiffResult& result);

  std::string BuildLine() const;

 private:
  struct WorkingSide {
    bool Working = false;
    std::int64_t Entries = 0;
    std::int64_t Bytes = 0;
  };

  void RenderIfDue(bool force);
  bool ShouldSuppressInitialAllZeroLine() const;

  ProgressLineWriter& writer_;
  mutable std::mutex lock_;
  ProgressThrottle throttle_{200};
  const bool anyWorkingFolder_;
  const std::string snapshotsPrefix_;
  DiffProgress last_;
  bool drawn_ = false;
  WorkingSide left_;
  WorkingSide right_;
};

}  // namespace kovra
