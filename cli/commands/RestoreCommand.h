#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "cli/progress/ProgressLineWriter.h"
#include "core/common/IProgressSink.h"
#include "core/common/ProgressThrottle.h"
#include "core/extract/ExtractProgress.h"
#include "core/restore/RestoreUndoProgress.h"

namespace kovra {

// `kovra restore`: writes a snapshot, or the --path entries of it, back into the working folder
// with RestoreService (stash, journal and rollback; nothing outside the snapshot is deleted).
// Resolves the snapshot once first to refuse incomplete ones and to print its id. Progress goes
// to standard error, the result block to standard output. Exit codes: 0; 1 (incomplete snapshot,
// run failures); 2 (arguments); 4 (not a workspace, missing store or snapshot); 5 (blocked for
// safety); 130 (cancelled, the working folder rolled back).
class RestoreCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "restore"; }
  std::string_view Summary() const override {
    return "Restore files from a selected snapshot without deleting extra files.";
  }
  std::string_view Usage() const override;
  // A restore hashes the working folder's files on every processor to leave those already right
  // in place, and keeps a record of each path it looks at.
  std::size_t HeapPad() const override { return kPaddedHeap; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // The restore progress line: at most one line per 200 ms until the run is complete, whose
  // line FlushCompletedLine writes (only when a value was received). The undo of a failed or
  // cancelled run reports on a line of its own, "Undoing the restore: <done> of <total>", drawn
  // at the same pace below the restore's last line and ended when the undo is complete.
  // Thread-safe; never throws.
  class LogicalRestoreProgressReporter final : public IProgressSink<ExtractProgress>,
                                               public IProgressSink<RestoreUndoProgress> {
   public:
    LogicalRestoreProgressReporter(std::ostream& out, bool redirected) : line_(out, redirected) {}
    void Report(const ExtractProgress& value) override;
    void Report(const RestoreUndoProgress& value) override;
    void FlushCompletedLine();

    static std::string FormatLine(const ExtractProgress& value, bool completed);
    static std::string FormatUndoLine(const RestoreUndoProgress& value);

   private:
    static constexpr std::int64_t kRestoreLineIntervalMs = 200;

    std::mutex lock_;
    ProgressLineWriter line_;
    ProgressThrottle throttle_{kRestoreLineIntervalMs};
    bool received_ = false;
    ExtractProgress last_;
    // Set once the undo reported: the restore's line is ended, and the undo's drawn.
    bool undoing_ = false;
    bool undoEnded_ = false;
    RestoreUndoProgress lastUndo_;
  };

 private:
  // Each prints "Error: <message>", an empty line and the usage, and returns its exit code.
  int UsageError(const std::string& message) const;
  int Error(const std::string& message) const;
  int NotFound(const std::string& message) const;
  int Fail(const std::string& message, int code) const;
};

}  // namespace kovra
