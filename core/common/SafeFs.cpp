#include "core/common/SafeFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/RepositoryFolders.h"
#include "core/common/UniqueDir.h"

namespace kovra {
namespace {

// One open folder of the walk: its listing and the name under which its parent holds it.
struct OpenFolder {
  UniqueDir listing;
  std::string nameInParent;
};

}  // namespace

void SafeFs::DeleteTreeNoFollowSymlink(std::string_view path) {
  if (AsciiText::IsBlank(path)) return;
  // Below a repository not even the folders above the tree are reached through a link.
  const auto at = RepositoryFolders::TryReach(std::string(path));
  if (at) DeleteTreeNoFollowSymlinkAt(at->Folder(), at->Name());
}

void SafeFs::DeleteTreeNoFollowSymlinkAt(int parentFd, std::string_view name) {
  if (name.empty()) return;
  const std::string root(name);
  struct stat info {};
  if (fstatat(parentFd, root.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlinkat(parentFd, root.c_str(), 0);
    return;
  }
  std::vector<OpenFolder> stack;
  UniqueDir rootListing = UniqueDir::OpenAt(parentFd, root.c_str());
  if (!rootListing.IsOpen()) {
    unlinkat(parentFd, root.c_str(), AT_REMOVEDIR);
    return;
  }
  stack.push_back({std::move(rootListing), {}});
  bool failed = false;
  while (!stack.empty() && !failed) {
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
      unlinkat(fd, entry->d_name, 0);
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

}  // namespace kovra
