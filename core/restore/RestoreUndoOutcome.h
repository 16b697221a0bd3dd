#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kovra {

// What the undo of one restore run did (RestoreRollback).
struct RestoreUndoOutcome {
  // At most this many entries of each list are kept; the counts cover all of them.
  static constexpr std::size_t kListed = 10;

  struct Entry {
    // Workspace-relative for what was set aside, full for a failure.
    std::string Path;
    // Why it was set aside ("changed since the interrupted restore"), or the failure's message.
    std::string Why;
  };

  // The journal records that the run finished: nothing was undone, the stash was removed.
  bool Finished = false;
  // Why the journal could not be trusted, so that none of its steps was applied and its stash
  // went to the recovery folder whole.
  std::optional<std::string> Distrust;
  // The untrusted journal was moved to "<RecoveryFolder>.journal".
  bool JournalSetAside = false;
  std::int64_t MovedBack = 0;
  // Entries the run made, and temporary files of its writes, that were removed.
  std::int64_t Removed = 0;
  // Entries the run made that changed since (the user's now): they stay as they are.
  std::int64_t Kept = 0;
  // Stashed entries that could not go back, now below RecoveryFolder at their own paths.
  std::vector<Entry> SetAside;
  std::int64_t SetAsideCount = 0;
  // The workspace-relative folder "…/.kovra/recovered/<run id>".
  std::string RecoveryFolder;
  // Steps that failed for another reason than their entry being gone; with any, the journal and
  // whatever is left in the stash stay for the next attempt.
  std::vector<Entry> Failures;
  std::int64_t FailureCount = 0;

  bool IsClean() const noexcept { return !Distrust && SetAsideCount == 0 && FailureCount == 0; }
};

// An outcome filled from several threads at once.
class RestoreUndoTally {
 public:
  void AddMovedBack() noexcept { movedBack_.fetch_add(1, std::memory_order_relaxed); }
  void AddRemoved(std::int64_t count = 1) noexcept {
    removed_.fetch_add(count, std::memory_order_relaxed);
  }
  void AddKept() noexcept { kept_.fetch_add(1, std::memory_order_relaxed); }
  void AddSetAside(std::string relativePath, std::string why);
  void AddFailure(std::string fullPath, std::string message);
  bool Failed() const noexcept { return failures_.load(std::memory_order_relaxed) > 0; }

  // Moves the tallies into `outcome`.
  void Into(RestoreUndoOutcome& outcome);

 private:
  std::atomic<std::int64_t> movedBack_{0};
  std::atomic<std::int64_t> removed_{0};
  std::atomic<std::int64_t> kept_{0};
  std::atomic<std::int64_t> failures_{0};
  std::mutex lock_;
  std::int64_t setAsideCount_ = 0;
  std::vector<RestoreUndoOutcome::Entry> setAside_;
  std::vector<RestoreUndoOutcome::Entry> failed_;
};

}  // namespace kovra
