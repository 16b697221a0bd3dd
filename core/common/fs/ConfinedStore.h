#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/HeldFolder.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// A folder of the repository that kovra fills with objects of its own (chunk files, tree files,
// parity shards, scratch files), addressed by full paths below the folder. Every folder below the
// root and every object is reached from its parent's descriptor without following a link, and
// objects are opened without blocking: a link, a FIFO, a device or a folder where kovra expects a
// folder or an object is damage (InvalidDataError naming the path, see ConfinedDirectory), never
// followed for writing and never waited on. A root below a repository folder is reached the same
// way from that folder (RepositoryFolders); any other root is the caller's choice and is opened
// as given. Either way it is opened once: the store keeps it open for its lifetime (a root still
// missing is looked for again at the next call, so a root made after construction is found).
//
// With FolderKeeping::KeepOpened the store also keeps the folders below the root that it opened,
// in one bounded cache shared by all its callers (see ConfinedDirectory): an object's folder is
// then reached without a system call, and a Folder held for a few steps on one object (look,
// create, rename) costs nothing more. Only stores whose folders nothing moves while the store
// lives keep them (the chunk and tree stores). A kept folder removed since it was opened (a
// garbage collection removes the fan-out folders it emptied) is noticed where it matters: a
// creation in it fails, and the folder is then made again and the creation repeated there; an
// object missing in it is looked for again from the root. Nothing is ever written into a removed
// folder and reported stored.
//
// The root is given without a trailing "/"; paths passed in must lie below it, others are
// ArgumentError. Any thread.
class ConfinedStore {
 public:
  using FolderKeeping = ConfinedDirectory::FolderKeeping;

  // A folder of the store held open for a few steps, and its full path for messages.
  using Folder = HeldFolder;

  explicit ConfinedStore(std::string root, FolderKeeping keeping = FolderKeeping::OpenEachTime);
  ConfinedStore(const ConfinedStore&) = delete;
  ConfinedStore& operator=(const ConfinedStore&) = delete;

  const std::string& Root() const noexcept { return root_; }

  // The folder holding the object at `path`, held open. With `createMissing` the root and the
  // missing folders on the way are created, and the full paths of those made are appended to
  // `createdFolders` when given, outermost first (their parents gained a name). Without it,
  // FileNotFoundError/DirectoryNotFoundError when the root or a folder on the way is missing.
  // InvalidDataError for a link or a non-folder on the way.
  Folder FolderOf(const std::string& path, bool createMissing,
                  std::vector<std::string>* createdFolders = nullptr) const;
  // The same with `createMissing`, for an object whose folder the caller has not made yet
  // although it made that folder's parent (see ConfinedDirectory::HoldFolderToMake).
  Folder FolderToMakeOf(const std::string& path,
                        std::vector<std::string>* createdFolders = nullptr) const;
  // The folder of `folder`'s path held again (never created), for one that was let go.
  Folder Reopened(const Folder& folder) const;
  // The last segment of `path`: the object's name in its folder.
  static std::string NameOf(std::string_view path);

  // The object at `path` opened for reading; `size` receives its size when given.
  // FileNotFoundError/DirectoryNotFoundError when it or the root is missing (a kept folder on the
  // way is looked for again before); InvalidDataError as above. The descriptor is non-blocking,
  // which a regular file ignores.
  UniqueFd OpenForRead(const std::string& path, std::uint64_t* size = nullptr) const;
  UniqueFd OpenForReadIn(const Folder& folder, const std::string& name,
                         std::uint64_t* size = nullptr) const;
  // Whether a regular file is at `path`. False when nothing is there; InvalidDataError when a
  // link or anything but a regular file stands there or on the way.
  bool Holds(const std::string& path) const;
  // Whether anything (a file, a folder, a link, a special file) stands at `path` itself. False
  // when it or a folder on the way is missing; InvalidDataError for a link or non-folder on the
  // way.
  bool HasEntry(const std::string& path) const;
  bool HasEntryIn(const Folder& folder, const std::string& name) const;
  // Creates `path` as a new file for writing (O_EXCL), after creating the root and the missing
  // folders on the way; the full paths of the folders made are appended to `createdFolders`,
  // outermost first (their parents gained a name). IoError when anything exists at `path`.
  UniqueFd CreateNew(const std::string& path, std::vector<std::string>& createdFolders) const;
  // The same for `name` in `folder`. A kept folder found removed is made again (and `folder`
  // then holds the new one; the folders made are appended to `createdFolders` when given).
  UniqueFd CreateNewIn(Folder& folder, const std::string& name,
                       std::vector<std::string>* createdFolders = nullptr) const;
  // Moves `from` to `to` within the store. Only EEXIST is TargetExists (see DurableFiles).
  DurableFiles::RenameOutcome RenameNoReplace(const std::string& from, const std::string& to) const;
  // The same for two names in one folder.
  DurableFiles::RenameOutcome RenameNoReplaceIn(const Folder& folder, const std::string& from,
                                                const std::string& to) const;
  // Moves `from` to `to`, replacing the entry at `to` itself (a link there is replaced, not
  // followed).
  void RenameReplace(const std::string& from, const std::string& to) const;
  void RenameReplaceIn(const Folder& folder, const std::string& from, const std::string& to) const;
  // Flushes the folder holding `path`, so the names made in it survive a crash.
  void SyncFolderOf(const std::string& path) const;
  void SyncFolder(const Folder& folder) const;
  // Removes the non-folder at `path` (a link itself, not its target); failures are ignored
  // (clean-up after another failure).
  void RemoveQuietly(const std::string& path) const noexcept;
  void RemoveQuietlyIn(const Folder& folder, const std::string& name) const noexcept;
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
  // FolderOf's walk; `toMake` asks for FolderToMakeOf.
  Folder HeldFolderOf(const std::string& path, bool createMissing, bool toMake,
                      std::vector<std::string>* createdFolders) const;
  // The root, opened on the first call that finds it (creating it, and appending the folders
  // made to `createdFolders`, when that is given) and kept from then on.
  const ConfinedDirectory& KeptRoot(std::vector<std::string>* createdFolders) const;
  // Opens the root; the one place that says how a store's root is reached.
  ConfinedDirectory OpenRoot(std::vector<std::string>* createdFolders) const;
  // lstat of `name` in `folder`; nothing when it is missing.
  std::optional<mode_t> ModeIn(const Folder& folder, const std::string& name) const;
  // The folder holding `path`, or nothing when the root or a folder on the way is missing.
  std::optional<Folder> TryFolderOf(const std::string& path) const;
  static DurableFiles::RenameOutcome RenameNoReplaceAt(const Folder& fromFolder,
                                                       const std::string& fromName,
                                                       const Folder& toFolder,
                                                       const std::string& toName);
  static void RenameReplaceAt(const Folder& fromFolder, const std::string& fromName,
                              const Folder& toFolder, const std::string& toName);

  std::string root_;
  FolderKeeping keeping_;
  mutable std::mutex rootMutex_;  // serialises the opening of the root
  mutable std::unique_ptr<const ConfinedDirectory> keptRoot_;
  mutable std::atomic<const ConfinedDirectory*> rootReady_{nullptr};
};

}  // namespace kovra
