#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/ignore/IPathIgnoreFilter.h"
#include "core/common/scan/IWorkingFolderFileSource.h"

namespace kovra {

// The scan of a folder tree on a Linux file system: every file, folder, link and special file
// under the root, streamed in walk order (a folder's own entries in listing order, then its
// sub-folders' contents, the last listed first), nothing sorted, and only the folder being read
// and a bounded few listed ahead of it open at a time (FolderListingPrefetch), so memory grows
// with the pending folders, not with the tree.
//
// The walk never follows a link, never leaves the root's device, never lists a mount point,
// never enters or reports ".kovra" at the root, asks the ignore filter about every entry (and the
// filter's traversal hint before skipping a hidden folder), and marks second and later names of
// a multiply linked file as Hardlink. A name that is not valid UTF-8 is reported as a
// SpecialFile with the reason WorkingFolderEntry::kInvalidUtf8Name and not entered. The first
// file-system error ends the walk and reaches the caller; nothing is skipped silently.
//
// With directory boundaries, each folder's contents are framed by RealDirectory entries whose
// SpecialKind is "__dir_enter" and "__dir_exit", the root's with the empty logical path, for
// consumers that build trees bottom-up. The source holds no walk state; each EnumerateEntries
// starts a fresh walk on the thread that pulls it.
class WorkingFolderFileSource final : public IWorkingFolderFileSource {
 public:
  // Who looks at a regular file's size and time: the walk, with one lstat per entry, or the
  // consumer that opens every file anyway and learns them from the open file (one system call
  // less per file). With Reader, a name the listing types as a regular file is reported
  // unexamined: a RegularFile whose Length is WorkingFolderEntry::kLeftToReader and whose time is
  // 0, never a Hardlink (second names of a file are not told apart). Folders, links, special
  // files and names of no listed type are examined as always.
  enum class FileLooks { Walk, Reader };

  // Throws ArgumentNullError ("rootDirectory") for a blank root. A null filter ignores nothing.
  // `rootIsWorkspace` false walks a sub-folder, where a ".kovra" entry is user data like any
  // other and is reported.
  WorkingFolderFileSource(std::string_view rootDirectory,
                          std::shared_ptr<const IPathIgnoreFilter> ignoreFilter,
                          bool emitDirectoryBoundaries, bool rootIsWorkspace = true,
                          FileLooks fileLooks = FileLooks::Walk);

  std::unique_ptr<WorkingFolderEntryStream> EnumerateEntries(std::stop_token stop) const override;
  // For a scan without directory boundaries that leaves regular files to their readers; null for
  // any other.
  std::unique_ptr<ParallelWorkingFolderWalk> WalkInParallel() const override;

  // Describes one path without walking and without a filter: no result when it does not exist
  // or lies under a file; a regular file is always RegularFile. Throws ArgumentNullError
  // ("logicalPath", "physicalPath") for blank arguments and the lstat failures of the walk.
  static std::optional<WorkingFolderEntry> ProbeSingleEntry(std::string_view logicalPath,
                                                            std::string_view physicalPath);
  static WorkingFolderEntry CreateDirectoryBoundaryEntry(std::string_view logicalDirectory,
                                                         std::string_view physicalDirectory,
                                                         bool isExit);

  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  std::shared_ptr<const IPathIgnoreFilter> filter_;
  bool emitDirectoryBoundaries_;
  bool rootIsWorkspace_;
  FileLooks fileLooks_;
};

}  // namespace kovra
