/*
 * Walks a folder tree from several threads through one shared stack of pending folders. The
 * constructor seeds the stack with the root, and each thread in Walk then repeats three steps.
 * Take pops a folder and counts it as being listed, List reads it without the lock into a vector
 * of the thread's own, and Hand pushes the sub-folders found and takes the count back. The walk is
 * over when the stack is empty and the count is zero, both read under the mutex.
 */
#include "core/common/scan/ParallelWorkingFolderWalk.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/common/Cancellation.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/ignore/AllowAllPathIgnoreFilter.h"
#include "core/common/scan/FolderListingPrefetch.h"
#include "core/common/scan/LinuxIoFailure.h"
#include "core/common/scan/MountPointTable.h"
#include "core/common/scan/WorkingFolderWalk.h"

namespace kovra {

ParallelWorkingFolderWalk::ParallelWorkingFolderWalk(
    std::string root, std::shared_ptr<const IPathIgnoreFilter> filter, bool skipRepositoryFolder)
    : root_(std::move(root)) {
  struct stat info {};
  if (lstat(root_.c_str(), &info) != 0) LinuxIoFailure::ThrowFailFast(root_, "lstat", errno);
  foldersHeldLimit_ = WorkingFolderWalk::FoldersHeldForReaders();
  examiner_.emplace(filter ? std::move(filter) : AllowAllPathIgnoreFilter::Instance(),
                    skipRepositoryFolder, info.st_dev, MountPointTable::BuildUnderRoot(root_));
  pending_.push_back({root_, {}});
}

void ParallelWorkingFolderWalk::Walk(Sink& sink, const std::stop_token& stop) {
  std::vector<Folder> found;
  while (std::optional<Folder> folder = Take(stop)) {
    try {
      List(*folder, sink, found, stop);
    } catch (...) {
      // What this folder held below it is lost with the walk; the others must not wait for it.
      found.clear();
      Hand(found);
      throw;
    }
    Hand(found);
  }
}

std::optional<ParallelWorkingFolderWalk::Folder> ParallelWorkingFolderWalk::Take(
    const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // An empty stack alone does not end the walk, since a folder still being listed may add more. A
  // stop request ends the wait too.
  changed_.wait(lock, stop, [this] { return !pending_.empty() || listing_ == 0; });
  if (pending_.empty() || stop.stop_requested()) return std::nullopt;
  Folder folder = std::move(pending_.back());
  pending_.pop_back();
  // Counted under the same lock as the pop; otherwise another thread could see an empty stack and
  // a zero count and leave early.
  ++listing_;
  return folder;
}

void ParallelWorkingFolderWalk::Hand(std::vector<Folder>& found) {
  bool ended = false;
  const std::size_t handed = found.size();
  {
    const std::lock_guard lock(mutex_);
    for (Folder& folder : found) pending_.push_back(std::move(folder));
    // Lowered only after the pushes and under the same lock, so no thread sees the end while
    // sub-folders are still on their way.
    --listing_;
    ended = listing_ == 0 && pending_.empty();
  }
  found.clear();
  // At the end every waiter must wake to leave. Otherwise 3 new folders wake all, 1 wakes one, and
  // 0 wakes none because nothing changed for the waiters.
  if (ended || handed > 1) {
    changed_.notify_all();
  } else if (handed == 1) {
    changed_.notify_one();
  }
}

void ParallelWorkingFolderWalk::List(const Folder& folder, Sink& sink, std::vector<Folder>& found,
                                     const std::stop_token& stop) {
  ThrowIfCancellationRequested(stop);
  // Below the root a folder was just seen by lstat; O_NOFOLLOW keeps a folder swapped for a link
  // meanwhile from leading the walk out of the tree.
  const bool belowRoot = !folder.logicalDir.empty();
  // Checked before this folder counts itself: the walker's own listing always fits.
  const bool share = holdFolders_ && foldersHeld_->load() < foldersHeldLimit_;
  UniqueDir dir = UniqueDir::Open(folder.fullDir, belowRoot);
  if (!dir.IsOpen()) {
    const char* reason = ListedNameExaminer::LeftOutFolder(folder.fullDir, belowRoot, errno);
    ListedNameExaminer::DescribeLeftOutFolder(folder.logicalDir, folder.fullDir, reason,
                                              sink.Slot());
    sink.Keep();
    return;
  }
  // Entries given this pointer keep the folder open after List returns; with none, it closes on
  // return.
  const auto listed = std::make_shared<ListedFolder>(std::move(dir), foldersHeld_);
  const int fd = listed->Fd();
  while (true) {
    ThrowIfCancellationRequested(stop);
    const dirent* name = listed->Listing().Next();
    if (name == nullptr) {
      ListedNameExaminer::ThrowListingFailure(folder.fullDir, belowRoot, listed->Listing().Error());
      return;
    }
    WorkingFolderEntry& entry = sink.Slot();
    const ListedNameExaminer::Outcome outcome =
        examiner_->Examine(folder.logicalDir, folder.fullDir, fd, name->d_name,
                           FolderListingPrefetch::LookAt(fd, *name, false), entry, nullptr);
    // Entering and reporting are decided separately, so this comes before the skip below: a folder
    // that is not reported may still have to be entered. The paths are copied because the slot is
    // filled again.
    if (outcome.Enter) found.push_back({entry.PhysicalPath, entry.LogicalPath});
    if (!outcome.Report) continue;
    if (share && entry.Kind == WorkingFolderEntryKind::RegularFile) entry.Folder = listed;
    sink.Keep();
  }
}

}  // namespace kovra
