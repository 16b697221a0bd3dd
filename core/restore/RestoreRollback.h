#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/ConfinedDirectory.h"
#include "core/restore/RestoreMovedStore.h"

namespace kovra {

// Undoes a restore run from its journal (RestoreRunJournal), whether the run failed in this
// process or was killed and is undone by a later command. Steps go newest first: an entry the run
// made where nothing stood is removed (a folder only when empty), and every occupant it moved into
// the stash goes back, after what the run put in its place is removed. A step that was journaled
// but never taken is passed over: a move whose stash entry is missing never happened (or was
// undone already), so its target keeps what stands there. The temporary files of writes cut off
// in folders the run wrote into (".kovra-<32 hex digits>.tmp", ExtractExecutor) go too. Last,
// anything still in the stash that no journal names (a journal a power cut shortened, a run of an
// older kovra) is moved back wherever its path is free. Running it again, also after it was cut
// off, undoes nothing twice.
//
// The journal is read back through a RestoreMovedStore, which moves to SQLite when it grows
// large, so memory stays bounded however many steps a run took. Everything is reached through the
// workspace's ConfinedDirectory, never following a link; paths
// of the journal outside the workspace or inside its repository folder are refused. Called from
// one thread; the entries the run made are removed on several (RestoreCreatedEntries).
class RestoreRollback {
 public:
  struct Outcome {
    // The journal records that the run finished: nothing was undone, the stash was removed.
    bool Finished = false;
    std::int64_t MovedBack = 0;
    // Entries the run made, and temporary files of its writes, that were removed.
    std::int64_t Removed = 0;
    // Workspace-relative paths of stash entries whose place is taken: they stay in the stash.
    std::vector<std::string> LeftInStash;
  };

  // The stash folder and the journal of run `runId`, relative to the workspace
  // (.kovra/tmp/restore-stash/<run id> and the same with ".journal").
  static std::string StashFolderOf(const ConfinedDirectory& workspace, std::string_view runId);
  static std::string JournalOf(const ConfinedDirectory& workspace, std::string_view runId);
  // The run id an entry of R/tmp/restore-stash belongs to (a stash folder or a journal), or none
  // for a name that is neither.
  static std::optional<std::string> RunIdOf(std::string_view entryName);

  // Undoes run `runId`: reads its journal (a missing one holds no step) into a RestoreMovedStore
  // below R/tmp/restore-moved/<run id>, runs the undo, and when the stash keeps nothing removes
  // the stash folder and the journal. A run whose journal records that it finished is not undone
  // but removed (RemoveRun). Throws what a failed move back of a journaled step throws
  // (InvalidOperationError for a path refused as unsafe, FileErrors types) and the FileErrors
  // type of a journal that cannot be read; what is not undone stays, with the journal, for the
  // next attempt.
  static Outcome UndoRun(const ConfinedDirectory& workspace, std::string_view runId);
  // Removes the stash folder and the journal of run `runId`, which finished. Never throws.
  static void RemoveRun(const ConfinedDirectory& workspace, std::string_view runId) noexcept;

 private:
  static Outcome Run(const ConfinedDirectory& workspace, std::string_view stashFolder,
                     RestoreMovedStore& journal);
};

}  // namespace kovra
