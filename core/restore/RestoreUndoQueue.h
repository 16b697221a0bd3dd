#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/NoFollowDeletion.h"
#include "core/common/fs/UniqueFd.h"
#include "core/restore/RestoreEntryIdentity.h"
#include "core/restore/RestoreHeldFolder.h"
#include "core/restore/RestoreRecoveredFolder.h"
#include "core/restore/RestoreUndoOutcome.h"

namespace kovra {

// The steps of a restore's undo that wait on the disk for each entry: removing an entry the run
// made, and moving a stashed file back over what the run wrote in its place. A run cut off late
// has taken tens of thousands, so they are queued and taken on as many threads as the run wrote
// with, through NoFollowDeletion::RemoveEach: deepest first, each depth after the one below it,
// so that a folder goes only after what the run wrote into it. The folder of a run of entries from one folder is reached once, from the
// workspace's root without following a link, not once per entry.
//
// Each step checks the identity the run journaled (RestoreEntryIdentity) right before it acts: an
// entry that changed since is the user's and stays (counted as kept), and a stashed file whose
// place is now taken by the user's goes to the recovery folder instead (RestoreRecoveredFolder).
// Only ENOENT and ENOTDIR count as "already gone"; every other failure is tallied with its path
// and cause, and the entry stays for the next attempt.
//
// Only steps that nothing later in the undo depends on may be queued: the undo flushes before a
// folder moved back and before a file moved back where the run made a folder. The queue flushes
// itself when it holds many folders open. Owned by one thread; a flush uses others while it runs.
class RestoreUndoQueue {
 public:
  // A stashed file going back to its place.
  struct MoveBack {
    std::shared_ptr<const UniqueFd> StashFolder;
    std::string StashLeaf;
    std::shared_ptr<const UniqueFd> TargetFolder;
    std::string TargetLeaf;
    // Workspace-relative, for the recovery folder and messages.
    std::string Target;
    // What the run made in its place, when the journal recorded it.
    std::optional<RestoreEntryIdentity> Made;
  };

  // `workers`: at most this many threads (0: as many as the machine's processors, up to 8).
  // `stepDone` is called from any thread after each step taken.
  RestoreUndoQueue(const ConfinedDirectory& workspace, const RestoreRecoveredFolder& recovery,
                   RestoreUndoTally& tally, int workers, std::function<void()> stepDone);

  // Queues the removal of the entry `leafName` of the workspace folder `folder` ("" is the root)
  // while it is still `made`. A folder that is gone holds nothing of the run: the step is done.
  void AddRemoval(const std::string& folder, std::string leafName,
                  const RestoreEntryIdentity& made);
  // Queues a move back; `targetFolder` is the path of its target's folder.
  void AddMoveBack(MoveBack step, const std::string& targetFolder);
  // Takes every step queued.
  void Flush();

  // Takes one move back now, on the calling thread.
  void MoveBackNow(const MoveBack& step);
  // Moves the stashed entry of `step` to the recovery folder, tallied as set aside for `why`, or
  // tallies why it could not be. `step.TargetFolder` is not used.
  void SetAside(const MoveBack& step, std::string why);

 private:
  struct Step {
    std::shared_ptr<const UniqueFd> folder;
    std::string leafName;
    std::string path;
    std::size_t depth = 0;
    RestoreEntryIdentity made;
    // Set for a move back, whose `folder` and `leafName` are its target's.
    std::optional<MoveBack> moveBack;
  };

  void Settle(const Step& step, const NoFollowDeletion::Settlement& outcome);
  // Whether the entry found in a move back's place is the one the run made there.
  static bool MayReplace(const MoveBack& step, const struct stat& now);
  // The rest of a move back once its place was cleared (or found taken).
  void FinishMoveBack(const MoveBack& step, const NoFollowDeletion::Settlement& cleared);
  void Fail(const std::string& relative, std::string_view action, int error);
  // Counts the folders the queue holds open, flushing it when they are many.
  void Hold(const std::shared_ptr<const UniqueFd>& folder);

  const ConfinedDirectory& workspace_;
  const RestoreRecoveredFolder& recovery_;
  RestoreUndoTally& tally_;
  int workers_;
  std::function<void()> stepDone_;
  std::vector<Step> queued_;
  // The folder of the last entry queued, reached again only for an entry of another folder.
  RestoreHeldFolder folder_;
  const UniqueFd* lastHeld_ = nullptr;
  std::size_t heldFolders_ = 0;
};

}  // namespace kovra
