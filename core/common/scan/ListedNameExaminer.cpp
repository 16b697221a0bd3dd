#include "core/common/scan/ListedNameExaminer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/Utf8Text.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/scan/ChildPath.h"
#include "core/common/scan/LinuxIoFailure.h"
#include "core/common/scan/WorkingFolderWalk.h"

namespace kovra {
namespace {

constexpr std::size_t kFirstLinkBuffer = 4096;
constexpr std::size_t kLargestLinkBuffer = 1024 * 1024;

void Describe(WorkingFolderEntry& entry, WorkingFolderEntryKind kind, std::int64_t length = 0,
              std::int64_t time = 0) {
  entry.Kind = kind;
  entry.Length = length;
  entry.LastWriteTimeUtc = time;
  entry.LinkTarget.reset();
  entry.SpecialKind.reset();
  entry.Folder.reset();
}

const char* SpecialKindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return WorkingFolderEntry::kFifo;
  if (S_ISCHR(mode)) return WorkingFolderEntry::kCharDevice;
  if (S_ISBLK(mode)) return WorkingFolderEntry::kBlockDevice;
  if (S_ISSOCK(mode)) return WorkingFolderEntry::kSocket;
  return WorkingFolderEntry::kOther;
}

// The link's text exactly as stored. A full buffer may mean a cut target, so it grows until the
// text fits. None when no link stands there any more: it was removed or replaced (EINVAL) since
// its lstat.
std::optional<std::string> ReadLinkTarget(int dirFd, const char* name, const std::string& path) {
  std::string buffer(kFirstLinkBuffer, '\0');
  while (true) {
    const ssize_t length = readlinkat(dirFd, name, buffer.data(), buffer.size());
    if (length < 0) {
      const int error = errno;
      if (error == EINVAL || error == ENOENT || error == ENOTDIR) return std::nullopt;
      LinuxIoFailure::ThrowFailFast(path, "readlink", error);
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    if (buffer.size() >= kLargestLinkBuffer) {
      throw IoError(fmt::format("Symlink target too large. Path='{}'", path));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// What stands at `name` now, in place of a link that is gone since its lstat.
void DescribeReplacedLink(int dirFd, const char* name, WorkingFolderEntry& entry) {
  // A file that changed its kind while it was read is what stands there now, as a file or a
  // special file; a folder or a new link would need a look of its own, so it counts as gone, as
  // an entry deleted after the listing does.
  struct stat now {};
  if (fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(now.st_mode) ||
      S_ISLNK(now.st_mode)) {
    ListedNameExaminer::DescribeSkipped(entry, WorkingFolderEntry::kVanished);
  } else if (S_ISREG(now.st_mode)) {
    Describe(entry, WorkingFolderEntryKind::RegularFile, now.st_size,
             WorkingFolderWalk::ToUtcTicks(now.st_mtim, entry.PhysicalPath));
  } else {
    ListedNameExaminer::DescribeSkipped(entry, SpecialKindOf(now.st_mode));
  }
}

}  // namespace

ListedNameExaminer::ListedNameExaminer(std::shared_ptr<const IPathIgnoreFilter> filter,
                                       bool skipRepositoryFolder, dev_t rootDevice,
                                       std::unordered_set<std::string> mountPoints)
    : filter_(std::move(filter)),
      hint_(dynamic_cast<const IPathTraversalHint*>(filter_.get())),
      skipRepositoryFolder_(skipRepositoryFolder),
      rootDevice_(rootDevice),
      mountPoints_(std::move(mountPoints)) {}

ListedNameExaminer::Outcome ListedNameExaminer::Examine(
    std::string_view logicalDir, std::string_view fullDir, int dirFd, const char* name,
    const FolderListingPrefetch::Lstat& look, WorkingFolderEntry& entry,
    MultiplyLinked* multiplyLinked) const {
  const std::string_view nameView(name);
  if (skipRepositoryFolder_ && RepositoryFolders::IsRepositoryFolder(logicalDir, nameView)) {
    return {};
  }
  if (logicalDir.empty()) {
    entry.LogicalPath.assign(nameView);
  } else {
    ChildPath::Join(entry.LogicalPath, logicalDir, nameView);
  }
  ChildPath::Join(entry.PhysicalPath, fullDir, nameView);

  if (look.LeftToReader) {
    if (filter_->IsIgnored(entry.LogicalPath, IgnorePathKind::File)) return {};
    if (!Utf8Text::IsValid(nameView)) {
      DescribeSkipped(entry, WorkingFolderEntry::kInvalidUtf8Name);
    } else {
      Describe(entry, WorkingFolderEntryKind::RegularFile, WorkingFolderEntry::kLeftToReader);
    }
    return {.Report = true};
  }
  if (look.Error != 0) {
    // Deleted between the listing and this look: left out, and said so unless it is ignored
    // (judged as a file, since what it was is no longer known).
    if (look.Error == ENOENT) {
      if (filter_->IsIgnored(entry.LogicalPath, IgnorePathKind::File)) return {};
      DescribeSkipped(entry, WorkingFolderEntry::kVanished);
      return {.Report = true};
    }
    LinuxIoFailure::ThrowFailFast(entry.PhysicalPath, "lstat", look.Error);
  }
  const struct stat& info = look.Info;
  const bool isFolder = S_ISDIR(info.st_mode);
  WorkingFolderEntryKind linkKind = WorkingFolderEntryKind::SymlinkUnknown;
  IgnorePathKind ignoreKind = IgnorePathKind::File;
  if (isFolder) {
    ignoreKind = IgnorePathKind::Directory;
  } else if (S_ISLNK(info.st_mode)) {
    bool targetKnown = false;
    linkKind = ClassifyLink(dirFd, name, targetKnown);
    // A link whose target cannot be examined is judged by the folder rules.
    ignoreKind = !targetKnown || linkKind == WorkingFolderEntryKind::SymlinkDirectory
                     ? IgnorePathKind::Directory
                     : IgnorePathKind::File;
  }
  const bool ignored = filter_->IsIgnored(entry.LogicalPath, ignoreKind);
  // A name that is not UTF-8 cannot be stored unchanged; it is reported as skipped, never
  // rewritten, and a folder of that name is not entered.
  const bool validName = Utf8Text::IsValid(nameView);

  if (isFolder) {
    Outcome outcome;
    outcome.Enter = validName && info.st_dev == rootDevice_ &&
                    mountPoints_.count(entry.LogicalPath) == 0 &&
                    (!ignored || (hint_ != nullptr &&
                                  hint_->ShouldTraverseIgnoredDirectory(entry.LogicalPath)));
    if (ignored) return outcome;
    outcome.Report = true;
    if (!validName) {
      DescribeSkipped(entry, WorkingFolderEntry::kInvalidUtf8Name);
    } else {
      Describe(entry, WorkingFolderEntryKind::RealDirectory);
    }
    return outcome;
  }
  if (ignored) return {};
  if (!validName) {
    DescribeSkipped(entry, WorkingFolderEntry::kInvalidUtf8Name);
    return {.Report = true};
  }
  if (multiplyLinked != nullptr && S_ISREG(info.st_mode) && info.st_nlink >= 2 &&
      !multiplyLinked->insert({info.st_dev, info.st_ino}).second) {
    Describe(entry, WorkingFolderEntryKind::Hardlink, info.st_size,
             WorkingFolderWalk::ToUtcTicks(info.st_mtim, entry.PhysicalPath));
    return {.Report = true};
  }
  DescribeNonFolder(dirFd, name, info, linkKind, entry);
  return {.Report = true};
}

void ListedNameExaminer::DescribeNonFolder(int dirFd, const char* name, const struct stat& info,
                                           WorkingFolderEntryKind linkKind,
                                           WorkingFolderEntry& entry) {
  if (S_ISREG(info.st_mode)) {
    Describe(entry, WorkingFolderEntryKind::RegularFile, info.st_size,
             WorkingFolderWalk::ToUtcTicks(info.st_mtim, entry.PhysicalPath));
  } else if (S_ISLNK(info.st_mode)) {
    std::optional<std::string> target = ReadLinkTarget(dirFd, name, entry.PhysicalPath);
    if (!target) {
      DescribeReplacedLink(dirFd, name, entry);
      return;
    }
    if (!Utf8Text::IsValid(*target)) {
      DescribeSkipped(entry, WorkingFolderEntry::kInvalidUtf8LinkTarget);
      return;
    }
    Describe(entry, linkKind);
    entry.LinkTarget = std::move(*target);
  } else {
    DescribeSkipped(entry, SpecialKindOf(info.st_mode));
  }
}

WorkingFolderEntryKind ListedNameExaminer::ClassifyLink(int dirFd, const char* name,
                                                        bool& targetKnown) {
  struct stat target {};
  targetKnown = fstatat(dirFd, name, &target, 0) == 0;
  if (!targetKnown) return WorkingFolderEntryKind::SymlinkUnknown;
  if (S_ISDIR(target.st_mode)) return WorkingFolderEntryKind::SymlinkDirectory;
  if (S_ISREG(target.st_mode)) return WorkingFolderEntryKind::SymlinkFile;
  return WorkingFolderEntryKind::SymlinkUnknown;
}

void ListedNameExaminer::DescribeSkipped(WorkingFolderEntry& entry, const char* reason) {
  Describe(entry, WorkingFolderEntryKind::SpecialFile);
  entry.SpecialKind = reason;
}

const char* ListedNameExaminer::LeftOutFolder(std::string_view fullDir, bool belowRoot, int error) {
  if (belowRoot && (error == ENOENT || error == ENOTDIR)) {
    return WorkingFolderEntry::kVanishedFolder;
  }
  if (belowRoot && error == ENAMETOOLONG) return WorkingFolderEntry::kPathTooLongFolder;
  LinuxIoFailure::ThrowListing(fullDir, true, error);
}

void ListedNameExaminer::DescribeLeftOutFolder(std::string_view logicalDir,
                                               std::string_view fullDir, const char* reason,
                                               WorkingFolderEntry& entry) {
  entry.LogicalPath = logicalDir;
  entry.PhysicalPath = fullDir;
  DescribeSkipped(entry, reason);
}

void ListedNameExaminer::ThrowListingFailure(std::string_view fullDir, bool belowRoot, int error) {
  if (error == 0 || (error == ENOENT && belowRoot)) return;
  LinuxIoFailure::ThrowListing(fullDir, false, error);
}

}  // namespace kovra
