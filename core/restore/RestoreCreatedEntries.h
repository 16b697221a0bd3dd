#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/ConfinedDirectory.h"
#include "core/common/UniqueFd.h"
#include "core/restore/RestoreHeldFolder.h"

namespace kovra {

// The entries a restore run created, removed by its undo. Removing freshly written files and
// their folders waits on the disk for each one, and a run cut off late has created tens of
// thousands, so the undo queues them and removes them on several threads at once: deepest first,
// each depth after the one below it, so that a folder goes only after what the run wrote into it.
// The folder of a run of entries from one folder is reached once, from the workspace's root
// without following a link, not once per entry.
//
// Only removals may be queued, and only while no step that could depend on them comes: the undo
// flushes before a folder moved back and before a file moved back where the run made a folder.
// Entries that come later in the undo are never inside one queued earlier (the run made a folder
// before what it wrote into it), so a flush may come at any time; the queue flushes itself when it
// holds many folders open. An entry gone already is passed over; a folder goes only when empty, a
// special file stays. The queue is owned by one thread; a flush uses others while it runs.
class RestoreCreatedEntries {
 public:
  explicit RestoreCreatedEntries(const ConfinedDirectory& workspace);

  // Queues the entry `leafName` of the workspace folder `folder` ("" is the root). A folder that
  // cannot be reached holds nothing of the run: the entry is dropped.
  void Add(const std::string& folder, std::string leafName);
  // Removes everything queued; gives how many entries went since the last Flush.
  std::int64_t Flush();

  // Removes the entry `leafName` of the folder `folderFd` as a queued one goes; true when it went.
  static bool RemoveEntry(int folderFd, const std::string& leafName) noexcept;

 private:
  struct Removal {
    std::shared_ptr<const UniqueFd> folder;
    std::string leafName;
    std::size_t depth = 0;
  };

  void RemoveQueued();

  const ConfinedDirectory& workspace_;
  std::vector<Removal> queued_;
  // The folder of the last entry queued, reached again only for an entry of another folder.
  RestoreHeldFolder folder_;
  std::size_t heldFolders_ = 0;
  std::int64_t removed_ = 0;
};

}  // namespace kovra
