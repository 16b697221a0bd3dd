#include "core/common/scan/WorkingFolderWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/Utf8Text.h"
#include "core/common/fs/DescriptorBudget.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/scan/ChildPath.h"
#include "core/common/scan/LinuxIoFailure.h"
#include "core/common/scan/MountPointTable.h"
#include "core/common/scan/WorkingFolderFileSource.h"

namespace kovra {
namespace {

constexpr std::size_t kFirstLinkBuffer = 4096;
constexpr std::size_t kLargestLinkBuffer = 1024 * 1024;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z in Unix seconds.
constexpr std::int64_t kFirstSecond = -62135596800;
constexpr std::int64_t kLastSecond = 253402300799;

void Describe(WorkingFolderEntry& entry, WorkingFolderEntryKind kind, std::int64_t length = 0,
              std::int64_t time = 0) {
  entry.Kind = kind;
  entry.Length = length;
  entry.LastWriteTimeUtc = time;
  entry.LinkTarget.reset();
  entry.SpecialKind.reset();
  entry.Folder.reset();
}

void DescribeSkipped(WorkingFolderEntry& entry, const char* reason) {
  Describe(entry, WorkingFolderEntryKind::SpecialFile);
  entry.SpecialKind = reason;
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
    DescribeSkipped(entry, WorkingFolderEntry::kVanished);
  } else if (S_ISREG(now.st_mode)) {
    Describe(entry, WorkingFolderEntryKind::RegularFile, now.st_size,
             WorkingFolderWalk::ToUtcTicks(now.st_mtim, entry.PhysicalPath));
  } else {
    DescribeSkipped(entry, SpecialKindOf(now.st_mode));
  }
}

}  // namespace

WorkingFolderWalk::WorkingFolderWalk(std::string root,
                                     std::shared_ptr<const IPathIgnoreFilter> filter,
                                     bool emitDirectoryBoundaries, bool skipRepositoryFolder,
                                     bool statRegularFiles, std::stop_token stop)
    : root_(std::move(root)),
      filter_(std::move(filter)),
      hint_(dynamic_cast<const IPathTraversalHint*>(filter_.get())),
      emitDirectoryBoundaries_(emitDirectoryBoundaries),
      skipRepositoryFolder_(skipRepositoryFolder),
      statRegularFiles_(statRegularFiles),
      stop_(std::move(stop)),
      prefetch_(stop_, statRegularFiles) {}

WorkingFolderWalk::~WorkingFolderWalk() = default;

void WorkingFolderWalk::Start() {
  struct stat info {};
  if (lstat(root_.c_str(), &info) != 0) LinuxIoFailure::ThrowFailFast(root_, "lstat", errno);
  rootDevice_ = info.st_dev;
  prefetch_.SetDevice(rootDevice_);
  foldersHeldLimit_ = FoldersHeldForReaders();
  mountPoints_ = MountPointTable::BuildUnderRoot(root_);
  stack_.push_back({root_, {}, false, nullptr, {}});
}

bool WorkingFolderWalk::Next(WorkingFolderEntry& entry) {
  if (!started_) {
    started_ = true;
    Start();
  }
  while (true) {
    if (listing_) {
      ThrowIfCancellationRequested(stop_);
      if (nextListedName_ < listedNames_.Size()) {
        const std::size_t name = nextListedName_++;
        if (Examine(listedNames_.Name(name), listedNames_.Look(name), entry)) return true;
        continue;
      }
      const dirent* listed = nullptr;
      int error = listedReadError_;
      if (error == 0 && !listedAtEnd_) {
        listed = listing_->Listing().Next();
        error = errno;
      }
      if (listed == nullptr) {
        const std::string folder = listed_.fullDir;
        // A folder below the root deleted while it was listed reads as ENOENT: what was listed of
        // it stands, as for a folder deleted just after its listing.
        const bool deletedWhileListed = error == ENOENT && !listed_.logicalDir.empty();
        CloseListing();
        if (error != 0 && !deletedWhileListed) LinuxIoFailure::ThrowListing(folder, false, error);
        continue;
      }
      if (Examine(listed->d_name,
                  FolderListingPrefetch::LookAt(listing_->Fd(), *listed, statRegularFiles_),
                  entry)) {
        return true;
      }
      continue;
    }
    if (toOpen_) {
      Frame frame = std::move(*toOpen_);
      toOpen_.reset();
      const char* leftOut = OpenListing(frame);
      if (leftOut == nullptr) continue;
      // Its exit frame, pushed last, goes too: the folder is left out rather than closed.
      stack_.pop_back();
      DescribeLeftOutFolder(frame, leftOut, entry);
      return true;
    }
    if (stack_.empty()) return false;
    ThrowIfCancellationRequested(stop_);
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!emitDirectoryBoundaries_) {
      const char* leftOut = OpenListing(frame);
      if (leftOut == nullptr) continue;
      DescribeLeftOutFolder(frame, leftOut, entry);
      return true;
    }
    entry = WorkingFolderFileSource::CreateDirectoryBoundaryEntry(frame.logicalDir, frame.fullDir,
                                                                  frame.isExit);
    if (!frame.isExit) {
      stack_.push_back({frame.fullDir, frame.logicalDir, true, nullptr, {}});
      toOpen_ = std::move(frame);
    }
    return true;
  }
}

const char* WorkingFolderWalk::OpenListing(Frame& frame) {
  // Below the root a folder was just seen by lstat; O_NOFOLLOW keeps a folder swapped for a link
  // meanwhile from leading the walk out of the tree.
  const bool belowRoot = !frame.logicalDir.empty();
  FolderListingPrefetch::Listing listing =
      frame.prefetch ? prefetch_.Take(*frame.prefetch)
                     : FolderListingPrefetch::List(frame.fullDir, belowRoot, statRegularFiles_, 0);
  frame.prefetch.reset();
  if (listing.OpenError != 0) {
    // A folder deleted (or replaced by a file) since its parent was listed is left out, as if it
    // had gone before the walk; the walk root itself must exist.
    const int error = listing.OpenError;
    if (belowRoot && (error == ENOENT || error == ENOTDIR)) {
      return WorkingFolderEntry::kVanishedFolder;
    }
    // Too deep to be opened by its path: it is left out and said so, and the rest is saved.
    if (belowRoot && error == ENAMETOOLONG) return WorkingFolderEntry::kPathTooLongFolder;
    LinuxIoFailure::ThrowListing(frame.fullDir, true, error);
  }
  // Checked before this folder counts itself: the walk's own listing always fits.
  shareListing_ = foldersHeld_->load() < foldersHeldLimit_;
  listing_ = std::make_shared<ListedFolder>(std::move(listing.Dir), foldersHeld_);
  listedNames_ = std::move(listing.Names);
  ahead_ = std::move(listing.Ahead);
  nextListedName_ = 0;
  listedReadError_ = listing.ReadError;
  listedAtEnd_ = listing.AtEnd;
  listed_ = std::move(frame);
  return nullptr;
}

void WorkingFolderWalk::CloseListing() {
  listing_.reset();
  // Sub-folders listed ahead that the walk did not enter (ignored, mount points, gone).
  for (const auto& [name, request] : ahead_) prefetch_.Drop(request);
  ahead_.clear();
  listedNames_.Clear();
  nextListedName_ = 0;
  examined_ = 0;
  listedReadError_ = 0;
  listedAtEnd_ = false;
  PrefetchAhead();
}

void WorkingFolderWalk::PrefetchAhead() {
  // The folders the walk opens next are the top kFoldersAhead folder frames of the stack (exit
  // frames lie between them). They are asked for from the deepest up, so the top one is listed
  // first.
  std::array<Frame*, FolderListingPrefetch::kFoldersAhead> wanted{};
  std::size_t wantedCount = 0;
  std::size_t folders = 0;
  for (auto it = stack_.rbegin();
       it != stack_.rend() && folders < FolderListingPrefetch::kFoldersAhead; ++it) {
    if (it->isExit) continue;
    ++folders;
    if (!it->prefetch) wanted[wantedCount++] = &*it;
  }
  while (wantedCount > 0) {
    Frame& frame = *wanted[--wantedCount];
    frame.prefetch = prefetch_.Submit(frame.fullDir, !frame.logicalDir.empty(), frame.place);
    if (!frame.prefetch) return;
  }
}

void WorkingFolderWalk::DescribeLeftOutFolder(const Frame& frame, const char* reason,
                                              WorkingFolderEntry& entry) {
  entry.LogicalPath = frame.logicalDir;
  entry.PhysicalPath = frame.fullDir;
  DescribeSkipped(entry, reason);
}

bool WorkingFolderWalk::Examine(const char* name, const FolderListingPrefetch::Lstat& lstat,
                                WorkingFolderEntry& entry) {
  const std::string_view nameView(name);
  const std::int32_t position = examined_++;
  if (skipRepositoryFolder_ && RepositoryFolders::IsRepositoryFolder(listed_.logicalDir, nameView)) {
    return false;
  }
  if (listed_.logicalDir.empty()) {
    entry.LogicalPath.assign(nameView);
  } else {
    ChildPath::Join(entry.LogicalPath, listed_.logicalDir, nameView);
  }
  ChildPath::Join(entry.PhysicalPath, listed_.fullDir, nameView);

  const int fd = listing_->Fd();
  if (lstat.LeftToReader) {
    if (filter_->IsIgnored(entry.LogicalPath, IgnorePathKind::File)) return false;
    if (!Utf8Text::IsValid(nameView)) {
      DescribeSkipped(entry, WorkingFolderEntry::kInvalidUtf8Name);
      return true;
    }
    Describe(entry, WorkingFolderEntryKind::RegularFile, WorkingFolderEntry::kLeftToReader);
    if (shareListing_) entry.Folder = listing_;
    return true;
  }
  if (lstat.Error != 0) {
    // Deleted between the listing and this look: left out, and said so unless it is ignored
    // (judged as a file, since what it was is no longer known).
    if (lstat.Error == ENOENT) {
      if (filter_->IsIgnored(entry.LogicalPath, IgnorePathKind::File)) return false;
      DescribeSkipped(entry, WorkingFolderEntry::kVanished);
      return true;
    }
    LinuxIoFailure::ThrowFailFast(entry.PhysicalPath, "lstat", lstat.Error);
  }
  const struct stat& info = lstat.Info;
  const bool isFolder = S_ISDIR(info.st_mode);
  WorkingFolderEntryKind linkKind = WorkingFolderEntryKind::SymlinkUnknown;
  IgnorePathKind ignoreKind = IgnorePathKind::File;
  if (isFolder) {
    ignoreKind = IgnorePathKind::Directory;
  } else if (S_ISLNK(info.st_mode)) {
    bool targetKnown = false;
    linkKind = ClassifyLink(fd, name, targetKnown);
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
    const bool descend = validName && info.st_dev == rootDevice_ &&
                         mountPoints_.count(entry.LogicalPath) == 0 &&
                         (!ignored || (hint_ != nullptr &&
                                       hint_->ShouldTraverseIgnoredDirectory(entry.LogicalPath)));
    if (descend) {
      std::shared_ptr<FolderListingPrefetch::Request> ahead;
      if (const auto it = ahead_.empty() ? ahead_.end() : ahead_.find(std::string(nameView));
          it != ahead_.end()) {
        ahead = std::move(it->second);
        ahead_.erase(it);
      }
      FolderListingPrefetch::WalkPlace place = listed_.place;
      place.push_back(-position);
      stack_.push_back(
          {entry.PhysicalPath, entry.LogicalPath, false, std::move(ahead), std::move(place)});
    }
    if (ignored) return false;
    if (!validName) {
      DescribeSkipped(entry, WorkingFolderEntry::kInvalidUtf8Name);
      return true;
    }
    Describe(entry, WorkingFolderEntryKind::RealDirectory);
    return true;
  }
  if (ignored) return false;
  if (!validName) {
    DescribeSkipped(entry, WorkingFolderEntry::kInvalidUtf8Name);
    return true;
  }
  if (S_ISREG(info.st_mode) && info.st_nlink >= 2 &&
      !multiplyLinked_.insert({info.st_dev, info.st_ino}).second) {
    Describe(entry, WorkingFolderEntryKind::Hardlink, info.st_size,
             ToUtcTicks(info.st_mtim, entry.PhysicalPath));
    if (shareListing_) entry.Folder = listing_;
    return true;
  }
  DescribeNonFolder(fd, name, info, linkKind, entry);
  if (shareListing_ && entry.Kind == WorkingFolderEntryKind::RegularFile) entry.Folder = listing_;
  return true;
}

void WorkingFolderWalk::DescribeNonFolder(int dirFd, const char* name, const struct stat& info,
                                          WorkingFolderEntryKind linkKind,
                                          WorkingFolderEntry& entry) {
  if (S_ISREG(info.st_mode)) {
    Describe(entry, WorkingFolderEntryKind::RegularFile, info.st_size,
             ToUtcTicks(info.st_mtim, entry.PhysicalPath));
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

WorkingFolderEntryKind WorkingFolderWalk::ClassifyLink(int dirFd, const char* name,
                                                       bool& targetKnown) {
  struct stat target {};
  targetKnown = fstatat(dirFd, name, &target, 0) == 0;
  if (!targetKnown) return WorkingFolderEntryKind::SymlinkUnknown;
  if (S_ISDIR(target.st_mode)) return WorkingFolderEntryKind::SymlinkDirectory;
  if (S_ISREG(target.st_mode)) return WorkingFolderEntryKind::SymlinkFile;
  return WorkingFolderEntryKind::SymlinkUnknown;
}

std::size_t WorkingFolderWalk::FoldersHeldForReaders() {
  constexpr std::size_t kMost = 4096;
  return std::min(DescriptorBudget::WalkFolders(), kMost);
}

std::int64_t WorkingFolderWalk::ToUtcTicks(const struct timespec& time, const std::string& path) {
  if (time.tv_sec < kFirstSecond || time.tv_sec > kLastSecond) {
    throw IoError(fmt::format(
        "The last-write time of '{}' lies outside the years 1 to 9999 and cannot be stored.",
        path));
  }
  return UtcTicks::FromTimespec(time);
}

}  // namespace kovra
