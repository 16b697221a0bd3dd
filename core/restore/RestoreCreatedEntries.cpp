#include "core/restore/RestoreCreatedEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "core/common/KovraConfig.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

// Enough threads to keep the disk busy; fewer removals are not worth a thread's start.
constexpr int kMostWorkers = 8;
constexpr std::size_t kRemovalsPerWorker = 128;
// Far below the usual limit of 1024 open descriptors, so the undo never runs out of them.
constexpr std::size_t kMostHeldFolders = 256;

std::size_t DepthOf(const std::string& folder) {
  if (folder.empty()) return 0;
  return 1 + static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
}

}  // namespace

RestoreCreatedEntries::RestoreCreatedEntries(const ConfinedDirectory& workspace)
    : workspace_(workspace) {}

void RestoreCreatedEntries::Add(const std::string& folder, std::string leafName) {
  const bool another = !folder_.Holds(folder);
  if (another && heldFolders_ >= kMostHeldFolders) RemoveQueued();
  std::shared_ptr<const UniqueFd> fd = folder_.Reach(workspace_, folder, false);
  if (!fd) return;
  if (another) ++heldFolders_;
  queued_.push_back({std::move(fd), std::move(leafName), DepthOf(folder)});
}

std::int64_t RestoreCreatedEntries::Flush() {
  RemoveQueued();
  return std::exchange(removed_, 0);
}

bool RestoreCreatedEntries::RemoveEntry(int folderFd, const std::string& leafName) noexcept {
  struct stat info {};
  if (::fstatat(folderFd, leafName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(info.st_mode)) return ::unlinkat(folderFd, leafName.c_str(), AT_REMOVEDIR) == 0;
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return false;
  return ::unlinkat(folderFd, leafName.c_str(), 0) == 0;
}

void RestoreCreatedEntries::RemoveQueued() {
  std::vector<Removal> removals = std::move(queued_);
  queued_.clear();
  // A later step may remove or replace the folder held: the next entry reaches it again.
  folder_.Drop();
  heldFolders_ = 0;
  std::stable_sort(removals.begin(), removals.end(),
                   [](const Removal& a, const Removal& b) { return a.depth > b.depth; });

  for (auto level = removals.begin(); level != removals.end();) {
    const auto end = std::find_if(level, removals.end(),
                                  [&](const Removal& r) { return r.depth != level->depth; });
    const std::size_t count = static_cast<std::size_t>(end - level);
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> removed{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < count; i = next++) {
        if (RemoveEntry(level[i].folder->Get(), level[i].leafName)) ++removed;
      }
    };
    const int workers = static_cast<int>(std::min<std::size_t>(
        {static_cast<std::size_t>(kMostWorkers),
         static_cast<std::size_t>(std::max(1, KovraConfig::AvailableProcessorCount())),
         count / kRemovalsPerWorker}));
    WorkerGroup group("restore undo");
    try {
      if (workers > 1) group.StartMany(workers - 1, [&](std::stop_token) { work(); });
    } catch (const ThreadStartError&) {
      // The threads started so far and this one share the queue all the same.
    }
    work();
    group.Join();
    removed_ += removed;
    level = end;
  }
}

}  // namespace kovra
