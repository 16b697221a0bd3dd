#include "core/common/SafeFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/BoundedChannel.h"
#include "core/common/RepositoryFolders.h"
#include "core/common/UniqueDir.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

// One open folder of the walk: its listing and the name under which its parent holds it.
struct OpenFolder {
  UniqueDir listing;
  std::string nameInParent;
};

void UnlinkFilesInParallel(int parentFd, const std::string& root, int workers,
                           const SafeFs::RemovedCount& removed, std::stop_token stop);

}  // namespace

void SafeFs::DeleteTreeNoFollowSymlink(std::string_view path, int workers, std::stop_token stop) {
  if (AsciiText::IsBlank(path)) return;
  // Below a repository not even the folders above the tree are reached through a link.
  const auto at = RepositoryFolders::TryReach(std::string(path));
  if (at) DeleteTreeNoFollowSymlinkAt(at->Folder(), at->Name(), workers, {}, stop);
}

void SafeFs::DeleteTreeNoFollowSymlinkAt(int parentFd, std::string_view name, int workers,
                                         const RemovedCount& removed, std::stop_token stop) {
  if (name.empty()) return;
  const std::string root(name);
  struct stat info {};
  if (fstatat(parentFd, root.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    if (unlinkat(parentFd, root.c_str(), 0) == 0 && removed) removed(1);
    return;
  }
  if (workers > 1) UnlinkFilesInParallel(parentFd, root, workers, removed, stop);
  std::vector<OpenFolder> stack;
  UniqueDir rootListing = UniqueDir::OpenAt(parentFd, root.c_str());
  if (!rootListing.IsOpen()) {
    unlinkat(parentFd, root.c_str(), AT_REMOVEDIR);
    return;
  }
  stack.push_back({std::move(rootListing), {}});
  bool failed = false;
  while (!stack.empty() && !failed && !stop.stop_requested()) {
    OpenFolder& top = stack.back();
    const int fd = top.listing.Fd();
    const dirent* entry = top.listing.Next();
    if (entry == nullptr) {
      if (errno != 0) {
        failed = true;
        break;
      }
      const std::string name = std::move(top.nameInParent);
      stack.pop_back();
      if (stack.empty()) {
        unlinkat(parentFd, root.c_str(), AT_REMOVEDIR);
      } else {
        unlinkat(stack.back().listing.Fd(), name.c_str(), AT_REMOVEDIR);
      }
      continue;
    }
    const std::string_view name = entry->d_name;
    struct stat child {};
    if (fstatat(fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(child.st_mode)) {
      if (unlinkat(fd, entry->d_name, 0) == 0 && removed) removed(1);
      continue;
    }
    std::string childName(name);
    UniqueDir childListing = UniqueDir::OpenAt(fd, entry->d_name);
    if (!childListing.IsOpen()) {
      // Unreadable, or swapped for a link since fstatat: only an empty real folder goes.
      unlinkat(fd, childName.c_str(), AT_REMOVEDIR);
      continue;
    }
    stack.push_back({std::move(childListing), std::move(childName)});
  }
}

void SafeFs::TryDeleteFile(std::string_view path) {
  if (AsciiText::IsBlank(path)) return;
  const auto at = RepositoryFolders::TryReach(std::string(path));
  struct stat info {};
  if (!at || fstatat(at->Folder(), at->Name(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(info.st_mode)) {
    return;
  }
  unlinkat(at->Folder(), at->Name(), 0);
}

bool SafeFs::TryRemoveEmptyDirectory(std::string_view path) {
  if (AsciiText::IsBlank(path)) return false;
  const auto at = RepositoryFolders::TryReach(std::string(path));
  return at && unlinkat(at->Folder(), at->Name(), AT_REMOVEDIR) == 0;
}

namespace {

// Names of one folder for a worker to unlink; the folder stays open while any batch holds it.
struct UnlinkBatch {
  std::shared_ptr<UniqueDir> folder;
  std::vector<std::string> names;
};

constexpr std::size_t kNamesPerBatch = 256;
constexpr std::size_t kBatchesInFlight = 64;

// Walks the tree below `root` as the serial deletion does (folders opened from their parent's
// descriptor, never through a link) and hands every other entry to `workers` threads to unlink.
// Folders are left for the serial walk, which then finds them empty. Best effort: any failure
// just ends this pass early.
void UnlinkFilesInParallel(int parentFd, const std::string& root, int workers,
                           const SafeFs::RemovedCount& removed, std::stop_token stop) {
  BoundedChannel<UnlinkBatch> batches(kBatchesInFlight);
  WorkerGroup group("delete", stop);
  try {
    group.StartMany(workers, [&](std::stop_token stop) {
      while (auto batch = batches.Receive(stop)) {
        const int fd = batch->folder->Fd();
        std::int64_t count = 0;
        for (const auto& name : batch->names) {
          if (stop.stop_requested()) break;
          if (unlinkat(fd, name.c_str(), 0) == 0) ++count;
        }
        if (removed && count > 0) removed(count);
      }
    });
    UnlinkBatch batch;
    const auto flush = [&] {
      if (!batch.names.empty()) batches.Send(std::move(batch), group.Token());
      batch = {};
    };
    std::vector<std::shared_ptr<UniqueDir>> stack;
    auto rootListing = std::make_shared<UniqueDir>(UniqueDir::OpenAt(parentFd, root.c_str()));
    if (rootListing->IsOpen()) stack.push_back(std::move(rootListing));
    while (!stack.empty() && !group.Token().stop_requested()) {
      const std::shared_ptr<UniqueDir> top = stack.back();
      const dirent* entry = top->Next();
      if (entry == nullptr) {
        stack.pop_back();
        continue;
      }
      bool folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat child {};
        folder = fstatat(top->Fd(), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(child.st_mode);
      }
      if (folder) {
        auto listing = std::make_shared<UniqueDir>(UniqueDir::OpenAt(top->Fd(), entry->d_name));
        if (listing->IsOpen()) stack.push_back(std::move(listing));
        continue;
      }
      if (batch.folder != top || batch.names.size() >= kNamesPerBatch) {
        flush();
        batch.folder = top;
      }
      batch.names.emplace_back(entry->d_name);
    }
    flush();
  } catch (...) {
    // A worker that could not start, or a stopped group: the serial walk deletes the rest.
  }
  batches.Complete();
  try {
    group.Join();
  } catch (...) {
  }
}

}  // namespace

}  // namespace kovra
