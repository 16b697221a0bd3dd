#include "core/common/fs/NoFollowDeletion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <numeric>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
namespace {

constexpr std::size_t kNamesPerBatch = 256;
constexpr std::size_t kBatchesInFlight = 64;
// Fewer entries of one depth are not worth a thread's start.
constexpr std::size_t kEntriesPerWorker = 128;

bool IsGone(int error) noexcept { return error == ENOENT || error == ENOTDIR; }

// A folder of the tree being deleted. It is removed once nothing holds it back any more: its
// listing still being read, a batch of its names not yet unlinked, a folder of its own not yet
// removed. Its descriptor stays open until then, so its entries and its own removal are always
// reached from it and its parent's, never by a path.
struct TreeFolder {
  TreeFolder(UniqueDir folderListing, std::shared_ptr<TreeFolder> folderParent,
             std::string folderName)
      : listing(std::move(folderListing)),
        parent(std::move(folderParent)),
        name(std::move(folderName)) {}

  UniqueDir listing;
  // Null for the top of the tree.
  std::shared_ptr<TreeFolder> parent;
  std::string name;
  std::atomic<int> holds{1};
};

// Names of one folder for a worker to unlink; the batch holds the folder back until they are.
struct UnlinkBatch {
  std::shared_ptr<TreeFolder> folder;
  std::vector<std::string> names;
};

class TreeWalk {
 public:
  TreeWalk(int parentFd, const NoFollowDeletion::RemovedCount& removed, std::stop_token stop)
      : parentFd_(parentFd), removed_(removed), stop_(std::move(stop)) {}

  void Run(const std::string& root, int workers) {
    if (workers > 1) {
      try {
        group_.StartMany(workers, [this](std::stop_token stop) { Unlink(stop); });
        threaded_ = true;
      } catch (const ThreadStartError&) {
        // The walk unlinks every entry itself.
        group_.RequestStop();
      }
    }
    try {
      std::shared_ptr<TreeFolder> top = Enter(parentFd_, root, nullptr);
      if (top) Walk(std::move(top));
      Flush();
    } catch (...) {
      // A stopped group, or no memory left: what is left stays.
    }
    batches_.Complete();
    try {
      group_.Join();
    } catch (...) {
    }
  }

 private:
  void Walk(std::shared_ptr<TreeFolder> top) {
    std::vector<std::shared_ptr<TreeFolder>> stack;
    stack.push_back(std::move(top));
    while (!stack.empty() && !stop_.stop_requested()) {
      const std::shared_ptr<TreeFolder> folder = stack.back();
      const int fd = folder->listing.Fd();
      const dirent* entry = folder->listing.Next();
      if (entry == nullptr) {
        // A listing that cannot be read ends the deletion: its folder and those above it stay.
        if (folder->listing.Error() != 0) return;
        stack.pop_back();
        Release(folder);
        continue;
      }
      bool isFolder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        isFolder = S_ISDIR(info.st_mode);
      }
      if (isFolder) {
        std::shared_ptr<TreeFolder> child = Enter(fd, entry->d_name, folder);
        if (child) stack.push_back(std::move(child));
      } else if (threaded_) {
        Queue(folder, entry->d_name);
      } else if (::unlinkat(fd, entry->d_name, 0) == 0 && removed_) {
        removed_(1);
      }
    }
  }

  // Opens the folder `name` of `fd` for the walk, held back by it and holding `parent` back. A
  // folder that cannot be opened is settled at once: one swapped for something else since it was
  // listed goes as what it is now, an unreadable one only when empty.
  std::shared_ptr<TreeFolder> Enter(int fd, const std::string& name,
                                    const std::shared_ptr<TreeFolder>& parent) {
    UniqueDir listing = UniqueDir::OpenAt(fd, name.c_str());
    if (!listing.IsOpen()) {
      if (errno != ELOOP && errno != ENOTDIR) {
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
      } else if (::unlinkat(fd, name.c_str(), 0) == 0 && removed_) {
        removed_(1);
      }
      return nullptr;
    }
    auto folder = std::make_shared<TreeFolder>(std::move(listing), parent, name);
    if (parent) parent->holds.fetch_add(1, std::memory_order_relaxed);
    return folder;
  }

  void Queue(const std::shared_ptr<TreeFolder>& folder, const char* name) {
    if (batch_.folder != folder || batch_.names.size() >= kNamesPerBatch) {
      Flush();
      folder->holds.fetch_add(1, std::memory_order_relaxed);
      batch_.folder = folder;
    }
    batch_.names.emplace_back(name);
  }

  void Flush() {
    if (batch_.folder) batches_.Send(std::move(batch_), group_.Token());
    batch_ = {};
  }

  void Unlink(std::stop_token stop) {
    while (auto batch = batches_.Receive(stop)) {
      const int fd = batch->folder->listing.Fd();
      std::int64_t count = 0;
      for (const auto& name : batch->names) {
        // A stopped batch holds its folder back for good: it stays with what is left in it.
        if (stop.stop_requested()) return;
        if (::unlinkat(fd, name.c_str(), 0) == 0) ++count;
      }
      if (removed_ && count > 0) removed_(count);
      Release(std::move(batch->folder));
    }
  }

  // Drops one hold on `folder`; the last one removes it, which drops one on its parent.
  void Release(std::shared_ptr<TreeFolder> folder) noexcept {
    while (folder && folder->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const int in = folder->parent ? folder->parent->listing.Fd() : parentFd_;
      ::unlinkat(in, folder->name.c_str(), AT_REMOVEDIR);
      std::shared_ptr<TreeFolder> parent = std::move(folder->parent);
      folder = std::move(parent);
    }
  }

  const int parentFd_;
  const NoFollowDeletion::RemovedCount& removed_;
  const std::stop_token stop_;
  BoundedChannel<UnlinkBatch> batches_{kBatchesInFlight};
  WorkerGroup group_{"delete", stop_};
  bool threaded_ = false;
  UnlinkBatch batch_;
};

}  // namespace

void NoFollowDeletion::DeleteTree(int parentFd, std::string_view name, int workers,
                                  const RemovedCount& removed, std::stop_token stop) {
  if (name.empty()) return;
  const std::string root(name);
  struct stat info {};
  if (::fstatat(parentFd, root.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(parentFd, root.c_str(), 0) == 0 && removed) removed(1);
    return;
  }
  try {
    TreeWalk(parentFd, removed, std::move(stop)).Run(root, workers);
  } catch (...) {
    // No memory left for the walk: the tree stays.
  }
}

NoFollowDeletion::Settlement NoFollowDeletion::RemoveOne(int folderFd, const std::string& name,
                                                         const EntryCheck& mayRemove) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (IsGone(errno)) return {};
    return {Outcome::Failed, "looked at", errno};
  }
  if (mayRemove && !mayRemove(info)) return {Outcome::Kept};
  if (::unlinkat(folderFd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) == 0) {
    return {Outcome::Removed};
  }
  const int error = errno;
  if (error == ENOTEMPTY || error == EEXIST) return {Outcome::Kept};
  if (IsGone(error)) return {};
  return {Outcome::Failed, "removed", error};
}

void NoFollowDeletion::RemoveEach(std::span<const Entry> entries, int workers,
                                  const IndexedCheck& mayRemove, const Settled& settled) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].Depth > entries[b].Depth;
  });
  const auto take = [&](std::size_t index) {
    const Entry& entry = entries[index];
    const std::string name(entry.Name);
    settled(index, RemoveOne(entry.FolderFd, name, [&](const struct stat& now) {
              return !mayRemove || mayRemove(index, now);
            }));
  };
  for (auto level = order.begin(); level != order.end();) {
    const std::size_t depth = entries[*level].Depth;
    const auto end = std::find_if(level, order.end(),
                                  [&](std::size_t index) { return entries[index].Depth != depth; });
    const std::size_t count = static_cast<std::size_t>(end - level);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < count; i = next++) take(level[static_cast<long>(i)]);
    };
    const int threads = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)),
                              count / kEntriesPerWorker));
    WorkerGroup group("delete");
    try {
      if (threads > 1) group.StartMany(threads - 1, [&](std::stop_token) { work(); });
    } catch (const ThreadStartError&) {
      // The threads started so far and this one share the level all the same.
    }
    work();
    group.Join();
    level = end;
  }
}

}  // namespace kovra
