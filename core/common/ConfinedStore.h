#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/ConfinedDirectory.h"
#include "core/common/DurableFiles.h"
#include "core/common/UniqueFd.h"

namespace kovra {

// A folder of the repository that kovra fills with objects of its own (chunk files, tree files,
// parity shards, scratch files), addressed by full paths below the folder. Every folder below the
// root and every object is reached from its parent's descriptor without following a link, and
// objects are opened without blocking: a link, a FIFO, a device or a folder where kovra expects a
// folder or an object is damage (InvalidDataError naming the path, see ConfinedDirectory), never
// followed for writing and never waited on. A root below a repository folder is reached the same
// way from that folder (RepositoryFolders); any other root is the caller's choice and is opened
// as given. Each call opens the root anew, so a root made after construction is found.
//
// The root is given without a trailing "/"; paths passed in must lie below it, others are
// ArgumentError. Stateless but for the root; any thread.
class ConfinedStore {
 public:
  explicit ConfinedStore(std::string root);

  const std::string& Root() const noexcept { return root_; }

  // The object at `path` opened for reading. FileNotFoundError/DirectoryNotFoundError when it or
  // the root is missing; InvalidDataError as above.
  UniqueFd OpenForRead(const std::string& path) const;
  // Whether a regular file is at `path`. False when nothing is there; InvalidDataError when a
  // link or anything but a regular file stands there or on the way.
  bool Holds(const std::string& path) const;
  // Whether anything (a file, a folder, a link, a special file) stands at `path` itself. False
  // when it or a folder on the way is missing; InvalidDataError for a link or non-folder on the
  // way.
  bool HasEntry(const std::string& path) const;
  // Creates `path` as a new file for writing (O_EXCL), after creating the root and the missing
  // folders on the way; the full paths of the folders made are appended to `createdFolders`,
  // outermost first (their parents gained a name). IoError when anything exists at `path`.
  UniqueFd CreateNew(const std::string& path, std::vector<std::string>& createdFolders) const;
  // Moves `from` to `to` within the store. Only EEXIST is TargetExists (see DurableFiles).
  DurableFiles::RenameOutcome RenameNoReplace(const std::string& from, const std::string& to) const;
  // Moves `from` to `to`, replacing the entry at `to` itself (a link there is replaced, not
  // followed).
  void RenameReplace(const std::string& from, const std::string& to) const;
  // Flushes the folder holding `path`, so the names made in it survive a crash.
  void SyncFolderOf(const std::string& path) const;
  // Removes the non-folder at `path` (a link itself, not its target); failures are ignored
  // (clean-up after another failure).
  void RemoveQuietly(const std::string& path) const noexcept;
  // The same, but IoError naming the path when something is still there afterwards.
  void Remove(const std::string& path) const;

  // Opens the folder `folder` (below `root`, or `root` itself) without following a link below
  // `root`, creating the missing folders when `createMissing` is set. InvalidDataError naming the
  // path for a link or a non-folder on the way. Used for the snapshot folders and scratch folders
  // before anything is written into them.
  static UniqueFd OpenFolder(const std::string& root, const std::string& folder,
                             bool createMissing);

 private:
  std::string RelativeOf(std::string_view path) const;
  // lstat of `path` from its folder's descriptor; nothing when it or a folder on the way is
  // missing.
  std::optional<mode_t> ModeAt(const ConfinedDirectory& root, const std::string& relative) const;
  ConfinedDirectory OpenRoot(std::vector<std::string>* createdFolders) const;

  std::string root_;
};

}  // namespace kovra
