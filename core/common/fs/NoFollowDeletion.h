#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace kovra {

// The one deletion of kovra: every clean-up that removes entries (a rolled-back or cancelled
// extract, gc's trash, a half-made snapshot folder, a restore's undo of what it made) goes
// through it. Every entry is reached from its folder's descriptor and no link is ever followed:
// a link is removed as a link and its target is left untouched. Removing freshly written files
// waits on the disk for each one, so the entries are removed on several threads; a folder goes
// only after everything in it. Stateless; any thread; overlapping deletions are not coordinated.
// Never throws: whatever cannot be removed stays.
class NoFollowDeletion {
 public:
  // Called with the number of entries other than folders removed since its last call, from the
  // deleting threads at once; it must be thread-safe and must not throw.
  using RemovedCount = std::function<void(std::int64_t)>;

  // Removes the entry `name` of the open folder `parentFd` and everything below it, walking the
  // tree once: the walk opens every folder from its parent's descriptor with O_NOFOLLOW (a folder
  // swapped for a link is never entered) and hands the other entries to `workers` threads to
  // unlink (with 1, or when no thread can be started, the walk unlinks them itself); the last
  // thread done with a folder removes it. A requested `stop` ends the deletion after the entries
  // being removed: what is left stays where it was, for a later deletion of the same tree.
  static void DeleteTree(int parentFd, std::string_view name, int workers,
                         const RemovedCount& removed = {}, std::stop_token stop = {});

  // What became of one entry RemoveOne or RemoveEach was given.
  enum class Outcome {
    Removed,
    // Not there (ENOENT, ENOTDIR): nothing was removed and nothing needs to be.
    Gone,
    // Refused by the check, or a folder that still holds entries.
    Kept,
    // `Action` ("looked at", "removed") failed with `Error`.
    Failed,
  };
  struct Settlement {
    Outcome What = Outcome::Gone;
    const char* Action = "";
    int Error = 0;
  };
  // Whether the entry, as lstat(2) found it right before its removal, may go.
  using EntryCheck = std::function<bool(const struct stat& now)>;

  // Removes the entry `name` of `folderFd` (a folder only when empty) if `mayRemove` allows it.
  static Settlement RemoveOne(int folderFd, const std::string& name, const EntryCheck& mayRemove);

  // One entry for RemoveEach; its folder must stay open until RemoveEach returns.
  struct Entry {
    int FolderFd = -1;
    std::string_view Name;
    // How many folders down the entry lies, so that the entries inside a folder go before it.
    std::size_t Depth = 0;
  };
  // RemoveOne for every entry, each with `mayRemove(index, now)`, and `settled(index, outcome)`
  // called right after it (on the thread that removed it, before any entry of a lesser depth is
  // taken, so `settled` may put something in the entry's place). The deepest entries go first,
  // each depth after the one below it, a depth of many entries on up to `workers` threads (the
  // caller's among them). Both callbacks are called from those threads at once and must not
  // throw.
  using IndexedCheck = std::function<bool(std::size_t index, const struct stat& now)>;
  using Settled = std::function<void(std::size_t index, const Settlement& outcome)>;
  static void RemoveEach(std::span<const Entry> entries, int workers, const IndexedCheck& mayRemove,
                         const Settled& settled);
};

}  // namespace kovra
