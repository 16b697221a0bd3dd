#include "core/common/scan/WorkingFolderWalk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/DescriptorBudget.h"
#include "core/common/scan/LinuxIoFailure.h"
#include "core/common/scan/MountPointTable.h"
#include "core/common/scan/WorkingFolderFileSource.h"

namespace kovra {
namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z in Unix seconds.
constexpr std::int64_t kFirstSecond = -62135596800;
constexpr std::int64_t kLastSecond = 253402300799;

}  // namespace

WorkingFolderWalk::WorkingFolderWalk(std::string root,
                                     std::shared_ptr<const IPathIgnoreFilter> filter,
                                     bool emitDirectoryBoundaries, bool skipRepositoryFolder,
                                     bool statRegularFiles, std::stop_token stop)
    : root_(std::move(root)),
      filter_(std::move(filter)),
      emitDirectoryBoundaries_(emitDirectoryBoundaries),
      skipRepositoryFolder_(skipRepositoryFolder),
      statRegularFiles_(statRegularFiles),
      stop_(std::move(stop)),
      prefetch_(stop_, statRegularFiles) {}

WorkingFolderWalk::~WorkingFolderWalk() = default;

void WorkingFolderWalk::Start() {
  struct stat info {};
  if (lstat(root_.c_str(), &info) != 0) LinuxIoFailure::ThrowFailFast(root_, "lstat", errno);
  prefetch_.SetDevice(info.st_dev);
  foldersHeldLimit_ = FoldersHeldForReaders();
  examiner_.emplace(filter_, skipRepositoryFolder_, info.st_dev,
                    MountPointTable::BuildUnderRoot(root_));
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
        const bool belowRoot = !listed_.logicalDir.empty();
        CloseListing();
        ListedNameExaminer::ThrowListingFailure(folder, belowRoot, error);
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
      ListedNameExaminer::DescribeLeftOutFolder(frame.logicalDir, frame.fullDir, leftOut, entry);
      return true;
    }
    if (stack_.empty()) return false;
    ThrowIfCancellationRequested(stop_);
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!emitDirectoryBoundaries_) {
      const char* leftOut = OpenListing(frame);
      if (leftOut == nullptr) continue;
      ListedNameExaminer::DescribeLeftOutFolder(frame.logicalDir, frame.fullDir, leftOut, entry);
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
    return ListedNameExaminer::LeftOutFolder(frame.fullDir, belowRoot, listing.OpenError);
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

bool WorkingFolderWalk::Examine(const char* name, const FolderListingPrefetch::Lstat& lstat,
                                WorkingFolderEntry& entry) {
  const std::int32_t position = examined_++;
  const ListedNameExaminer::Outcome outcome = examiner_->Examine(
      listed_.logicalDir, listed_.fullDir, listing_->Fd(), name, lstat, entry, &multiplyLinked_);
  if (outcome.Enter) {
    std::shared_ptr<FolderListingPrefetch::Request> ahead;
    if (const auto it = ahead_.empty() ? ahead_.end() : ahead_.find(name); it != ahead_.end()) {
      ahead = std::move(it->second);
      ahead_.erase(it);
    }
    FolderListingPrefetch::WalkPlace place = listed_.place;
    place.push_back(-position);
    stack_.push_back(
        {entry.PhysicalPath, entry.LogicalPath, false, std::move(ahead), std::move(place)});
  }
  if (outcome.Report && shareListing_ &&
      (entry.Kind == WorkingFolderEntryKind::RegularFile ||
       entry.Kind == WorkingFolderEntryKind::Hardlink)) {
    entry.Folder = listing_;
  }
  return outcome.Report;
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
