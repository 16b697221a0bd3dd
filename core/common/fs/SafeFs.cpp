#include "core/common/fs/SafeFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/common/AsciiText.h"
#include "core/common/fs/RepositoryFolders.h"

namespace kovra {

void SafeFs::DeleteTreeNoFollowSymlink(std::string_view path, int workers, std::stop_token stop) {
  if (AsciiText::IsBlank(path)) return;
  // Below a repository not even the folders above the tree are reached through a link.
  const auto at = RepositoryFolders::TryReach(std::string(path));
  if (at) DeleteTreeNoFollowSymlinkAt(at->Folder(), at->Name(), workers, {}, stop);
}

void SafeFs::DeleteTreeNoFollowSymlinkAt(int parentFd, std::string_view name, int workers,
                                         const RemovedCount& removed, std::stop_token stop) {
  NoFollowDeletion::DeleteTree(parentFd, name, workers, removed, std::move(stop));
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
