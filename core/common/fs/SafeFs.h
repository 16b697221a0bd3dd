#pragma once

#include <stop_token>
#include <string_view>

#include "core/common/fs/NoFollowDeletion.h"

namespace kovra {

// Deletion by path that never follows a symbolic link out of the tree and never fails: used to
// roll back half-made snapshot, extract and fuse folders and to clear staging areas. The trees go
// through NoFollowDeletion. Whatever cannot be removed stays. Stateless; any thread; overlapping
// deletions are not coordinated.
class SafeFs {
 public:
  // Removes `path` and everything below it (NoFollowDeletion::DeleteTree, on `workers` threads):
  // a link anywhere, the root included, is removed as a link and its target is left untouched.
  // Below a repository folder the folders above the tree are not reached through a link either
  // (RepositoryFolders): with one on the way nothing is deleted. A blank path does nothing.
  // A stop requested on `stop` ends the deletion after the entries being removed: what is left
  // stays where it was, for a later deletion of the same tree to take.
  static void DeleteTreeNoFollowSymlink(std::string_view path, int workers = 1,
                                        std::stop_token stop = {});
  // The same for the entry `name` of the open folder `parentFd`, so that no path above it is
  // resolved again; `removed`, when set, counts the entries other than folders as they go
  // (NoFollowDeletion::RemovedCount).
  using RemovedCount = NoFollowDeletion::RemovedCount;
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
