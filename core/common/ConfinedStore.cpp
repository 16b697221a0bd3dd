#include "core/common/ConfinedStore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/FileErrors.h"
#include "core/common/KovraErrors.h"
#include "core/common/RepositoryFolders.h"

namespace kovra {
namespace {

std::string RelativeBelow(const std::string& root, std::string_view path) {
  if (path == root) return {};
  const std::string prefix = root + "/";
  if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix) {
    throw ArgumentError(fmt::format("The path '{}' is not below '{}'.", path, root), "path");
  }
  return std::string(path.substr(prefix.size()));
}

// The folders holding both ends of a move within one store, each reached without links.
struct ConfinedStoreMove {
  UniqueFd fromFolder;
  std::string fromLeaf;
  UniqueFd toFolder;
  std::string toLeaf;
};

ConfinedStoreMove OpenConfinedStoreMove(const ConfinedDirectory& root,
                                        const std::string& fromRelative,
                                        const std::string& toRelative) {
  ConfinedStoreMove move;
  move.fromFolder = root.OpenParent(fromRelative, false, move.fromLeaf);
  move.toFolder = root.OpenParent(toRelative, false, move.toLeaf);
  return move;
}

}  // namespace

ConfinedStore::ConfinedStore(std::string root) : root_(std::move(root)) {}

std::string ConfinedStore::RelativeOf(std::string_view path) const {
  return RelativeBelow(root_, path);
}

ConfinedDirectory ConfinedStore::OpenRoot(std::vector<std::string>* createdFolders) const {
  return ConfinedDirectory(
      root_, RepositoryFolders::OpenFolder(root_, createdFolders != nullptr, createdFolders),
      ConfinedDirectory::LinkMeaning::Damage);
}

UniqueFd ConfinedStore::OpenForRead(const std::string& path) const {
  const std::string relative = RelativeOf(path);
  return OpenRoot(nullptr).OpenFileForRead(relative);
}

std::optional<mode_t> ConfinedStore::ModeAt(const ConfinedDirectory& root,
                                            const std::string& relative) const {
  std::string leaf;
  UniqueFd folder;
  try {
    folder = root.OpenParent(relative, false, leaf);
  } catch (const FileNotFoundError&) {
    return std::nullopt;
  } catch (const DirectoryNotFoundError&) {
    return std::nullopt;
  }
  struct stat info {};
  if (::fstatat(folder.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info.st_mode;
  if (errno == ENOENT) return std::nullopt;
  FileErrors::ThrowForErrno(errno, "inspect", root.FullPath(relative));
}

bool ConfinedStore::Holds(const std::string& path) const {
  if (!HasEntry(path)) return false;
  // Anything but a regular file is refused by the open, with the message that names it.
  OpenForRead(path);
  return true;
}

bool ConfinedStore::HasEntry(const std::string& path) const {
  const std::string relative = RelativeOf(path);
  try {
    return ModeAt(OpenRoot(nullptr), relative).has_value();
  } catch (const FileNotFoundError&) {
    return false;  // no root
  }
}

UniqueFd ConfinedStore::CreateNew(const std::string& path,
                                  std::vector<std::string>& createdFolders) const {
  const ConfinedDirectory root = OpenRoot(&createdFolders);
  std::string leaf;
  std::vector<std::string> created;
  const UniqueFd folder = root.OpenParent(RelativeOf(path), true, leaf, &created);
  for (const std::string& relative : created) createdFolders.push_back(root.FullPath(relative));
  for (;;) {
    const int fd = ::openat(folder.Get(), leaf.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) FileErrors::ThrowForErrno(errno, "create", path);
  }
}

DurableFiles::RenameOutcome ConfinedStore::RenameNoReplace(const std::string& from,
                                                           const std::string& to) const {
  const auto [fromFolder, fromLeaf, toFolder, toLeaf] =
      OpenConfinedStoreMove(OpenRoot(nullptr), RelativeOf(from), RelativeOf(to));
  CrashPoint::BeforeDurableStep();
  if (::renameat2(fromFolder.Get(), fromLeaf.c_str(), toFolder.Get(), toLeaf.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return DurableFiles::RenameOutcome::Renamed;
  }
  const int error = errno;
  if (error == EEXIST) return DurableFiles::RenameOutcome::TargetExists;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    throw IoError(fmt::format("Could not move '{}' to '{}': {}.", from, to, std::strerror(error)));
  }
  // The file system has no RENAME_NOREPLACE: link(2) never replaces either.
  if (::linkat(fromFolder.Get(), fromLeaf.c_str(), toFolder.Get(), toLeaf.c_str(), 0) != 0) {
    const int linkError = errno;
    if (linkError == EEXIST) return DurableFiles::RenameOutcome::TargetExists;
    throw IoError(
        fmt::format("Could not move '{}' to '{}': {}.", from, to, std::strerror(linkError)));
  }
  ::unlinkat(fromFolder.Get(), fromLeaf.c_str(), 0);
  return DurableFiles::RenameOutcome::Renamed;
}

void ConfinedStore::RenameReplace(const std::string& from, const std::string& to) const {
  const auto [fromFolder, fromLeaf, toFolder, toLeaf] =
      OpenConfinedStoreMove(OpenRoot(nullptr), RelativeOf(from), RelativeOf(to));
  CrashPoint::BeforeDurableStep();
  if (::renameat(fromFolder.Get(), fromLeaf.c_str(), toFolder.Get(), toLeaf.c_str()) != 0) {
    throw IoError(fmt::format("Could not move '{}' to '{}': {}.", from, to, std::strerror(errno)));
  }
}

void ConfinedStore::SyncFolderOf(const std::string& path) const {
  const ConfinedDirectory root = OpenRoot(nullptr);
  std::string leaf;
  const UniqueFd folder = root.OpenParent(RelativeOf(path), false, leaf);
  CrashPoint::BeforeDurableStep();
  if (::fsync(folder.Get()) != 0) {
    FileErrors::ThrowForErrno(errno, "flush", DurableFiles::ParentOf(path));
  }
}

void ConfinedStore::RemoveQuietly(const std::string& path) const noexcept {
  try {
    OpenRoot(nullptr).TryRemoveNonDirectory(RelativeOf(path));
  } catch (...) {
  }
}

void ConfinedStore::Remove(const std::string& path) const {
  RemoveQuietly(path);
  if (HasEntry(path)) {
    throw IoError(fmt::format("Could not delete '{}'; remove it and try again.", path));
  }
}

UniqueFd ConfinedStore::OpenFolder(const std::string& root, const std::string& folder,
                                   bool createMissing) {
  const ConfinedStore store(root);
  std::vector<std::string> created;
  return store.OpenRoot(createMissing ? &created : nullptr)
      .OpenDirectory(store.RelativeOf(folder), createMissing);
}

}  // namespace kovra
