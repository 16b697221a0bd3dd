#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/IProgressSink.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/restore/RestoreUndoOutcome.h"
#include "core/restore/RestoreUndoProgress.h"

namespace kovra {

// Undoes a restore run from its journal (RestoreRunJournal), whether the run failed in this
// process or was killed and is undone by a later command, and whatever happened in the working
// folder since. It removes or replaces only what the run left there exactly as it left it:
// steps go newest first; an entry the run made is removed while its identity still matches (a
// folder only when empty), and every occupant the run moved into the stash goes back to its
// place once that place is free again. An entry that changed since is the user's and stays; a
// stashed entry whose place is taken, or that cannot be reached any more, goes to the run's
// recovery folder (RestoreRecoveredFolder), never deleted. A step journaled but never taken finds
// nothing of its own and does nothing; the temporary files of writes cut off in folders the run
// wrote into (".kovra-<32 hex digits>.tmp", ExtractExecutor, changed since the run began) go too.
// Last, whatever the stash still holds that no journal record named goes to the recovery folder.
// Running it again, also after it was cut off, undoes nothing twice.
//
// A journal is untrusted input. One that cannot be applied (of an older format, damaged, naming
// a path a restore never writes, missing, or not a regular file) has none of its steps applied:
// it and everything in its stash are set aside into the recovery folder once, so the stash is
// empty and saving goes on. A step that fails for another reason than its entry being gone
// (access denied, an I/O error, too many open files) is tallied with its path and cause, and the
// journal and what the stash still holds stay for the next attempt.
//
// The journal is read back through a RestoreMovedStore, which moves to SQLite when it grows
// large, so memory stays bounded however many steps a run took. Everything is reached through the
// workspace's ConfinedDirectory, never following a link. Called from one thread; the slow steps
// are taken on several (RestoreUndoQueue).
class RestoreRollback {
 public:
  using Outcome = RestoreUndoOutcome;

  // The stash folder and the journal of run `runId`, relative to the workspace
  // (.kovra/tmp/restore-stash/<run id> and the same with ".journal").
  static std::string StashFolderOf(const ConfinedDirectory& workspace, std::string_view runId);
  static std::string JournalOf(const ConfinedDirectory& workspace, std::string_view runId);
  // The run id an entry of R/tmp/restore-stash belongs to (a stash folder or a journal), or none
  // for a name that is neither.
  static std::optional<std::string> RunIdOf(std::string_view entryName);

  // Undoes run `runId` as described above, on up to `workers` threads (0: the default of
  // RestoreUndoQueue), reporting to `progress` (may be null) after each step. Unless a step
  // failed, the stash folder and the journal are gone afterwards. A run whose journal records
  // that it finished is not undone but removed (RemoveRun). Failures are in the outcome; throws
  // only what the scratch store throws.
  static Outcome UndoRun(const ConfinedDirectory& workspace, std::string_view runId,
                         int workers = 0, IProgressSink<RestoreUndoProgress>* progress = nullptr);
  // Removes the stash folder and the journal of run `runId`, which finished. Never throws.
  static void RemoveRun(const ConfinedDirectory& workspace, std::string_view runId) noexcept;
};

}  // namespace kovra
