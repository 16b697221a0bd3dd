#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/common/ignore/IPathIgnoreFilter.h"
#include "core/common/ignore/IPathTraversalHint.h"
#include "core/common/scan/FolderListingPrefetch.h"
#include "core/common/scan/WorkingFolderEntry.h"

namespace kovra {

// What one name of a listed folder is to a walk of the working folder: the entry to report, if
// any, and whether the walk enters it. Every walk judges names this way, so a walk that keeps
// the listing order and one that lists folders on several threads report the same entries.
//
// Holds only what is fixed for one walk (the filter, the root's device, the mount points under
// the root); Examine keeps no state of its own and may run on several threads at once.
class ListedNameExaminer {
 public:
  // The files of one walk met by a second name; see Examine.
  struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 31u +
                                        static_cast<std::uint64_t>(id.device));
    }
  };
  using MultiplyLinked = std::unordered_set<FileId, FileIdHash>;

  struct Outcome {
    bool Report = false;  // `entry` holds an entry to report
    bool Enter = false;   // the name is a folder the walk lists; `entry`'s paths are its own
  };

  // `filter` must not be null. With `skipRepositoryFolder`, ".kovra" at the root is neither
  // reported nor entered.
  ListedNameExaminer(std::shared_ptr<const IPathIgnoreFilter> filter, bool skipRepositoryFolder,
                     dev_t rootDevice, std::unordered_set<std::string> mountPoints);

  // Judges `name`, listed in the folder at `logicalDir` (empty for the root) and `fullDir`,
  // open as `dirFd`, from its look. Sets `entry`'s paths and, when it is reported, the rest of
  // it; the entry's Folder is left empty. With `multiplyLinked`, the second and later names of a
  // regular file met by several names are reported as Hardlink, the names recorded there;
  // without, every such name is a RegularFile. Throws the walk's failures (LinuxIoFailure).
  Outcome Examine(std::string_view logicalDir, std::string_view fullDir, int dirFd,
                  const char* name, const FolderListingPrefetch::Lstat& look,
                  WorkingFolderEntry& entry, MultiplyLinked* multiplyLinked) const;

  // Sets the kind and the other members of a non-folder `entry` from its lstat result; for a
  // link, `linkKind` is what ClassifyLink gave. A link removed or replaced since that lstat is
  // what stands there now: a regular or special file as such, anything else as vanished.
  // `dirFd` and `name` locate the entry (AT_FDCWD and a full path will do); the entry's
  // physical path is used in messages.
  static void DescribeNonFolder(int dirFd, const char* name, const struct stat& info,
                                WorkingFolderEntryKind linkKind, WorkingFolderEntry& entry);
  // SymlinkDirectory, SymlinkFile or SymlinkUnknown by a stat of the link's target;
  // `targetKnown` tells whether that stat succeeded.
  static WorkingFolderEntryKind ClassifyLink(int dirFd, const char* name, bool& targetKnown);
  // A SpecialFile entry that says why the folder or name was left out.
  static void DescribeSkipped(WorkingFolderEntry& entry, const char* reason);
  // The SpecialKind a folder below the root is left out with when opening it for its listing
  // failed with `error`: one gone or replaced by a file since its parent was listed (ENOENT,
  // ENOTDIR), or too deep to be opened by its path (ENAMETOOLONG). Any other failure, and any at
  // the root, which must exist, throws the listing failure.
  static const char* LeftOutFolder(std::string_view fullDir, bool belowRoot, int error);
  // `entry` as the folder at `logicalDir` and `fullDir`, left out for `reason`.
  static void DescribeLeftOutFolder(std::string_view logicalDir, std::string_view fullDir,
                                    const char* reason, WorkingFolderEntry& entry);
  // Throws the failure that ended the listing of a folder, if any. A folder below the root
  // deleted while it was listed reads as ENOENT: what was listed of it stands, as for a folder
  // deleted just after its listing.
  static void ThrowListingFailure(std::string_view fullDir, bool belowRoot, int error);

 private:
  std::shared_ptr<const IPathIgnoreFilter> filter_;
  const IPathTraversalHint* hint_;
  bool skipRepositoryFolder_;
  dev_t rootDevice_;
  std::unordered_set<std::string> mountPoints_;
};

}  // namespace kovra
