/*
 * Holds the checked settings of a scan and makes walks from them, either a stream pulled by one
 * thread or a walk shared by several. Each call passes the root, the filter and the flags to a new
 * walk object, so scans from one source do not share a position. Two static helpers build single
 * entries without a source: one looks at a path on disk, the other only fills in a folder
 * boundary.
 */
#include "core/common/scan/WorkingFolderFileSource.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ignore/AllowAllPathIgnoreFilter.h"
#include "core/common/scan/LinuxIoFailure.h"
#include "core/common/scan/ListedNameExaminer.h"
#include "core/common/scan/WorkingFolderWalk.h"

namespace kovra {

WorkingFolderFileSource::WorkingFolderFileSource(
    std::string_view rootDirectory, std::shared_ptr<const IPathIgnoreFilter> ignoreFilter,
    bool emitDirectoryBoundaries, bool rootIsWorkspace, FileLooks fileLooks)
    : filter_(ignoreFilter ? std::move(ignoreFilter) : AllowAllPathIgnoreFilter::Instance()),
      emitDirectoryBoundaries_(emitDirectoryBoundaries),
      rootIsWorkspace_(rootIsWorkspace),
      fileLooks_(fileLooks) {
  if (AsciiText::IsBlank(rootDirectory)) {
    throw ArgumentNullError("rootDirectory must not be null or empty.", "rootDirectory");
  }
  root_ = KovraPaths::NormalizeRoot(rootDirectory);
}

std::unique_ptr<WorkingFolderEntryStream> WorkingFolderFileSource::EnumerateEntries(
    std::stop_token stop) const {
  return std::make_unique<WorkingFolderWalk>(root_, filter_, emitDirectoryBoundaries_,
                                             rootIsWorkspace_, fileLooks_ == FileLooks::Walk,
                                             std::move(stop));
}

std::unique_ptr<ParallelWorkingFolderWalk> WorkingFolderFileSource::WalkInParallel() const {
  // The shared walk has no folder order to frame with boundaries and never looks at regular files
  // itself, so a source set up for either gets null, which callers must check for.
  if (emitDirectoryBoundaries_ || fileLooks_ != FileLooks::Reader) return nullptr;
  return std::make_unique<ParallelWorkingFolderWalk>(root_, filter_, rootIsWorkspace_);
}

std::optional<WorkingFolderEntry> WorkingFolderFileSource::ProbeSingleEntry(
    std::string_view logicalPath, std::string_view physicalPath) {
  if (AsciiText::IsBlank(logicalPath)) {
    throw ArgumentNullError("logicalPath must not be null or empty.", "logicalPath");
  }
  if (AsciiText::IsBlank(physicalPath)) {
    throw ArgumentNullError("physicalPath must not be null or empty.", "physicalPath");
  }
  WorkingFolderEntry entry;
  entry.LogicalPath = logicalPath;
  entry.PhysicalPath = KovraPaths::NormalizeRoot(physicalPath);
  struct stat info {};
  if (lstat(entry.PhysicalPath.c_str(), &info) != 0) {
    // Saved at once, before a later call can change errno.
    const int error = errno;
    // ENOTDIR means a parent in the path is not a folder, as with /w/a.txt/b when a.txt is a file.
    // Both errors mean there is no such entry; others are thrown.
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    LinuxIoFailure::ThrowFailFast(entry.PhysicalPath, "lstat", error);
  }
  // Since lstat does not follow links, a link to a folder does not match here and is described as
  // a link below. A real folder keeps Length and time at 0.
  if (S_ISDIR(info.st_mode)) {
    entry.Kind = WorkingFolderEntryKind::RealDirectory;
    return entry;
  }
  bool targetKnown = false;
  // Only a link needs its target classified; for other kinds the value is a filler. AT_FDCWD makes
  // the path resolve just as in the lstat above.
  const auto linkKind = S_ISLNK(info.st_mode)
                            ? ListedNameExaminer::ClassifyLink(AT_FDCWD, entry.PhysicalPath.c_str(),
                                                               targetKnown)
                            : WorkingFolderEntryKind::SymlinkUnknown;
  ListedNameExaminer::DescribeNonFolder(AT_FDCWD, entry.PhysicalPath.c_str(), info, linkKind,
                                        entry);
  return entry;
}

// Does not touch the disk. Only SpecialKind tells a boundary from the folder's ordinary entry, as
// both are RealDirectory.
WorkingFolderEntry WorkingFolderFileSource::CreateDirectoryBoundaryEntry(
    std::string_view logicalDirectory, std::string_view physicalDirectory, bool isExit) {
  WorkingFolderEntry entry;
  entry.LogicalPath = logicalDirectory;
  entry.PhysicalPath = physicalDirectory;
  entry.Kind = WorkingFolderEntryKind::RealDirectory;
  entry.SpecialKind = isExit ? WorkingFolderEntry::kDirExit : WorkingFolderEntry::kDirEnter;
  return entry;
}

}  // namespace kovra
