#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/fs/HeldFolder.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// A folder opened once, below which every path is reached from the folder's descriptor one
// component at a time with O_NOFOLLOW: a symbolic link, wherever it stands on the way, is never
// followed, so nothing done through this object can touch anything outside the folder. Extract
// and restore write snapshot entries through it.
//
// Relative paths are "/"-separated; every segment must be a real name (not empty, ".", "..", and
// without NUL). A path that breaks this is refused with InvalidOperationError "... is blocked for
// safety ..." (exit code 5), as is an ancestor that is a link or not a folder. Below a folder
// kovra keeps itself (a store, the snapshot folders, scratch space) a link or a non-folder on the
// way is not the user's choice to refuse but damage: with LinkMeaning::Damage it is an
// InvalidDataError naming the path, as it is for any path below a repository folder (see
// RepositoryFolders). Other failures are FileErrors types naming the full path.
//
// Folders below the root are opened for each call, unless the object keeps them
// (FolderKeeping::KeepOpened): then every folder it opens stays open in a bounded cache (a
// LeaseCache taking from DescriptorBudget::KeptFolders) and is found again without a system call. A kept folder is still the
// folder that was reached without links when it was opened, but its removal, or a link put in its
// place later, is not noticed: keep folders only below a root whose folders nothing else removes
// while the object lives (a store's fan-out folders, an extraction's own output).
// Thread-safe: the root descriptor is only read, and the cache has a lock of its own.
class ConfinedDirectory {
 public:
  enum class EntryType { None, File, Directory, Symlink, Other };
  enum class LinkMeaning { BlockedForSafety, Damage };
  enum class FolderKeeping { OpenEachTime, KeepOpened };

  // Opens `rootPath` as the root (links in `rootPath` itself are followed: the caller chose it).
  // Throws the FileErrors type of the failure when it is not an openable folder.
  explicit ConfinedDirectory(const std::string& rootPath,
                             LinkMeaning linkMeaning = LinkMeaning::BlockedForSafety,
                             FolderKeeping keeping = FolderKeeping::OpenEachTime);
  // Takes `rootFd`, a folder the caller opened itself, as the root; `rootPath` names it.
  ConfinedDirectory(const std::string& rootPath, UniqueFd rootFd, LinkMeaning linkMeaning,
                    FolderKeeping keeping = FolderKeeping::OpenEachTime);
  ConfinedDirectory(const ConfinedDirectory&) = delete;
  ConfinedDirectory& operator=(const ConfinedDirectory&) = delete;

  const std::string& RootPath() const noexcept { return rootPath_; }
  int RootFd() const noexcept { return rootFd_.Get(); }
  // RootPath joined with `relativePath`, for messages.
  std::string FullPath(std::string_view relativePath) const;

  // The segments of `relativePath`; the empty path has none. Throws as described above.
  static std::vector<std::string> SplitChecked(std::string_view relativePath);

  // What stands at `relativePath`, without following a link there or on the way. None when
  // nothing is there or an ancestor is not a real folder. Never throws for file-system reasons.
  EntryType TypeOf(std::string_view relativePath) const;

  // Opens the folder `relativePath` ("" is the root). Missing folders are created when
  // `createMissing` is set; the relative paths of the folders created are appended to `created`
  // (outermost first) when given. A link or a non-folder on the way is refused as unsafe.
  UniqueFd OpenDirectory(std::string_view relativePath, bool createMissing,
                         std::vector<std::string>* created = nullptr) const;
  // The parent folder of `relativePath` opened as by OpenDirectory, and the last segment.
  UniqueFd OpenParent(std::string_view relativePath, bool createMissing, std::string& leafName,
                      std::vector<std::string>* created = nullptr) const;
  // The folder `relativePath` ("" is the root), reached and created as by OpenDirectory, held
  // with its full path: a kept descriptor with FolderKeeping::KeepOpened, else one of its own.
  HeldFolder HoldFolder(std::string_view relativePath, bool createMissing,
                        std::vector<std::string>* created = nullptr) const;
  // The same with `createMissing`, for a folder the caller has not made yet in a parent that
  // holds only what the caller made (one it made itself, or a root created empty for it): unless
  // it is kept, it is made before it is opened, which spares the look that would find it missing
  // (one that is there after all is opened as it is).
  HeldFolder HoldFolderToMake(std::string_view relativePath,
                              std::vector<std::string>* created = nullptr) const;
  // Stops keeping the folder `relativePath` and its ancestors (the root's descriptor stays), for
  // a kept folder found removed: the next HoldFolder reaches them again from the root. Kept
  // folders found removed on the way of a creation are forgotten by HoldFolder itself.
  void ForgetWithAncestors(std::string_view relativePath) const;
  // The parent folder of `relativePath` held as by HoldFolder, and the last segment.
  HeldFolder HoldParent(std::string_view relativePath, bool createMissing, std::string& leafName,
                        std::vector<std::string>* created = nullptr) const;

  // Opens the regular file `leafName` in the folder `folderFd` (of this root; `fullPath` names
  // the file in messages) for reading. The open neither follows a link nor waits for a
  // writer, so a FIFO or device there cannot hang the caller; a link, a folder or any other
  // non-regular entry is refused as described above. The descriptor is left non-blocking, which
  // a regular file ignores (FileReadStream reads it either way). `size`, when given, receives
  // the file's size. FileNotFoundError when it is missing.
  UniqueFd OpenFileForReadIn(int folderFd, const std::string& leafName, std::string_view fullPath,
                             std::uint64_t* size = nullptr) const;
  // The same for the file `relativePath`; DirectoryNotFoundError when a folder on the way is
  // missing.
  UniqueFd OpenFileForRead(std::string_view relativePath, std::uint64_t* size = nullptr) const;
  // The regular file `relativePath` opened as OpenFileForRead opens it, but with one call from
  // the root: the kernel resolves the whole path and refuses a link anywhere on it
  // (openat2(2) with RESOLVE_NO_SYMLINKS and RESOLVE_BENEATH). Nothing when that call fails for
  // any reason (a kernel without it, something missing, a link or a non-folder on the way):
  // the caller then opens it folder by folder, which tells those cases apart in its errors.
  // InvalidDataError, as above, for a non-regular file opened.
  std::optional<UniqueFd> TryOpenFileForReadInOneCall(std::string_view relativePath,
                                                      std::uint64_t* size = nullptr) const;

  // Creates one folder whose parent exists. False when an entry of that name exists already.
  bool TryCreateDirectory(std::string_view relativePath) const;
  // Creates a symbolic link holding `target`; the parent must exist. IoError when anything
  // exists at the path or the call fails.
  void CreateSymlink(std::string_view relativePath, const std::string& target) const;
  // Renames `from` to `to` (both below the root), never replacing an existing `to`. Throws
  // the FileErrors type of the failure (IoError naming both paths when `to` exists).
  void RenameNoReplace(std::string_view from, std::string_view to) const;
  // The same for the entry `fromLeaf` of the folder `fromFolderFd` and the name `toLeaf` in
  // `toFolderFd`, folders of this root the caller holds; `from` and `to` name them in messages.
  void RenameNoReplaceIn(int fromFolderFd, const std::string& fromLeaf, std::string_view from,
                         int toFolderFd, const std::string& toLeaf, std::string_view to) const;
  // Removes the entry when it is not a folder (a link is removed itself). False on any failure.
  bool TryRemoveNonDirectory(std::string_view relativePath) const noexcept;
  // Removes the folder when it is empty. False on any failure.
  bool TryRemoveEmptyDirectory(std::string_view relativePath) const noexcept;
  // Removes the entry and, for a real folder, everything below it, never following a link.
  void DeleteTree(std::string_view relativePath) const noexcept;

 private:
  [[noreturn]] void Refuse(std::string_view fullPath, std::string_view reason) const;
  // `file` once it is known to be a regular file (else refused); its size into `size` when given.
  UniqueFd CheckedRegularFile(UniqueFd file, std::string_view fullPath,
                              std::uint64_t* size) const;
  // The last segment of `relativePath`, every segment checked; the root itself is refused.
  std::string LeafOf(std::string_view relativePath) const;
  // Opens the folder `name` in `parentFd` (`walked` is its relative path), creating it when
  // missing and `createMissing` is set; `made` tells whether this call created it. With
  // `makeFirst` (a parent just made, which cannot hold it yet) it is made before it is opened.
  UniqueFd OpenChildFolder(int parentFd, const std::string& name, std::string_view walked,
                           bool createMissing, bool makeFirst, bool& made) const;
  // HoldFolder's descriptor from the cache, reaching and keeping what is not kept yet; `made`
  // tells whether this call created the folder, `makeFirst` as for OpenChildFolder.
  HeldFolder::Cache::Lease HoldKept(std::string_view relativePath, bool createMissing,
                                    bool makeFirst, std::vector<std::string>* created,
                                    bool& made) const;

  std::string rootPath_;
  UniqueFd rootFd_;
  LinkMeaning linkMeaning_;
  // Only with FolderKeeping::KeepOpened.
  std::unique_ptr<HeldFolder::Cache> folders_;
};

}  // namespace kovra
