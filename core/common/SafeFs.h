#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

namespace kovra {

// Deletion that never follows a symbolic link out of the tree and never fails: used to roll back
// half-made snapshot, extract and fuse folders and to clear staging areas. Whatever cannot be
// removed stays. Stateless; any thread; overlapping deletions are not coordinated.
class SafeFs {
 public:
  // Removes `path` and everything below it. Every folder is opened relative to its parent's
  // descriptor with O_NOFOLLOW, so a folder swapped for a link during the walk is never entered:
  // a link anywhere, the root included, is removed as a link and its target is left untouched.
  // Below a repository folder the folders above the tree are not reached through a link either
  // (RepositoryFolders): with one on the way nothing is deleted. A blank path does nothing.
  //
  // With `workers` above 1 that many threads unlink the files while the caller walks the folders,
  // and the folders go afterwards: removing freshly written files waits on the disk for each
  // one, so a big rollback (a cancelled extract) ends several times sooner. The links are treated
  // the same way; a thread that cannot be started only leaves more for the serial walk.
  //
  // A stop requested on `stop` ends the deletion after the entries being removed: what is left
  // stays where it was, for a later deletion of the same tree to take.
  static void DeleteTreeNoFollowSymlink(std::string_view path, int workers = 1,
                                        std::stop_token stop = {});
  // The same for the entry `name` of the open folder `parentFd`, so that no path above it is
  // resolved again (links there are not followed either). `removed`, when set, is called with the
  // number of entries other than folders removed since its last call, from the deleting threads
  // at once (it must be thread-safe and must not throw), so a long clean-up can show how far it
  // got. A requested `stop` ends the deletion at the next entry, leaving the rest.
  using RemovedCount = std::function<void(std::int64_t)>;
  static void DeleteTreeNoFollowSymlinkAt(int parentFd, std::string_view name, int workers = 1,
                                          const RemovedCount& removed = {},
                                          std::stop_token stop = {});
  // Removes `path` when it names anything but a folder (a link is removed, not its target).
  static void TryDeleteFile(std::string_view path);
  // rmdir(2) of `path`, reached as DeleteTreeNoFollowSymlink reaches it: only an empty real
  // folder goes. False when it did not, errno telling why.
  static bool TryRemoveEmptyDirectory(std::string_view path);
};

}  // namespace kovra
