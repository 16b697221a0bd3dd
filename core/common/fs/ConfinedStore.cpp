#include "core/common/fs/ConfinedStore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/RepositoryFolders.h"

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

std::string_view FolderPartOf(std::string_view relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

[[noreturn]] void ThrowMoveFailed(const std::string& from, const std::string& to, int error) {
  throw IoError(fmt::format("Could not move '{}' to '{}': {}.", from, to, std::strerror(error)));
}

}  // namespace

ConfinedStore::ConfinedStore(std::string root, FolderKeeping keeping)
    : root_(std::move(root)), keeping_(keeping) {}

std::string ConfinedStore::RelativeOf(std::string_view path) const {
  return RelativeBelow(root_, path);
}

std::string ConfinedStore::NameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ConfinedDirectory ConfinedStore::OpenRoot(std::vector<std::string>* createdFolders) const {
  return ConfinedDirectory(
      root_, RepositoryFolders::OpenFolder(root_, createdFolders != nullptr, createdFolders),
      ConfinedDirectory::LinkMeaning::Damage, keeping_);
}

const ConfinedDirectory& ConfinedStore::KeptRoot(std::vector<std::string>* createdFolders) const {
  if (const ConfinedDirectory* root = rootReady_.load(std::memory_order_acquire)) return *root;
  std::lock_guard lock(rootMutex_);
  if (!keptRoot_) {
    keptRoot_.reset(new ConfinedDirectory(OpenRoot(createdFolders)));
    rootReady_.store(keptRoot_.get(), std::memory_order_release);
  }
  return *keptRoot_;
}

ConfinedStore::Folder ConfinedStore::FolderOf(const std::string& path, bool createMissing,
                                              std::vector<std::string>* createdFolders) const {
  return HeldFolderOf(path, createMissing, false, createdFolders);
}

ConfinedStore::Folder ConfinedStore::FolderToMakeOf(
    const std::string& path, std::vector<std::string>* createdFolders) const {
  return HeldFolderOf(path, true, true, createdFolders);
}

ConfinedStore::Folder ConfinedStore::HeldFolderOf(const std::string& path, bool createMissing,
                                                  bool toMake,
                                                  std::vector<std::string>* createdFolders) const {
  std::vector<std::string> rootFolders;
  const ConfinedDirectory& root = KeptRoot(createMissing ? &rootFolders : nullptr);
  const std::string relative = RelativeOf(path);
  // Every segment, the object's name included, must be a plain name.
  if (ConfinedDirectory::SplitChecked(relative).empty()) {
    throw InvalidOperationError(fmt::format(
        "The path '{}' is blocked for safety: it names the root folder itself.", path));
  }
  const std::string_view folder = FolderPartOf(relative);
  std::vector<std::string> created;
  std::vector<std::string>* made = createMissing ? &created : nullptr;
  Folder held = toMake ? root.HoldFolderToMake(folder, made)
                       : root.HoldFolder(folder, createMissing, made);
  if (createdFolders != nullptr) {
    for (std::string& madeRoot : rootFolders) createdFolders->push_back(std::move(madeRoot));
    for (const std::string& madeFolder : created) {
      createdFolders->push_back(root.FullPath(madeFolder));
    }
  }
  return held;
}

ConfinedStore::Folder ConfinedStore::Reopened(const Folder& folder) const {
  return KeptRoot(nullptr).HoldFolder(RelativeOf(folder.Path()), false);
}

std::optional<ConfinedStore::Folder> ConfinedStore::TryFolderOf(const std::string& path) const {
  try {
    return FolderOf(path, false);
  } catch (const FileNotFoundError&) {
    return std::nullopt;
  } catch (const DirectoryNotFoundError&) {
    return std::nullopt;
  }
}

UniqueFd ConfinedStore::OpenForRead(const std::string& path, std::uint64_t* size) const {
  // Most reads find their object: one call from the root opens it, no folder on the way is held
  // or opened. The walk below gives the answer whenever that call cannot.
  if (auto file = KeptRoot(nullptr).TryOpenFileForReadInOneCall(RelativeOf(path), size)) {
    return std::move(*file);
  }
  const auto open = [&] { return OpenForReadIn(FolderOf(path, false), NameOf(path), size); };
  if (keeping_ != FolderKeeping::KeepOpened) return open();
  try {
    return open();
  } catch (const FileNotFoundError&) {
  } catch (const DirectoryNotFoundError&) {
  }
  // A kept folder on the way may have been removed (and made again) since it was opened: a
  // missing object is looked for once more from the root before it counts as missing.
  KeptRoot(nullptr).ForgetWithAncestors(FolderPartOf(RelativeOf(path)));
  return open();
}

UniqueFd ConfinedStore::OpenForReadIn(const Folder& folder, const std::string& name,
                                      std::uint64_t* size) const {
  return KeptRoot(nullptr).OpenFileForReadIn(folder.Fd(), name, folder.PathOf(name), size);
}

std::optional<mode_t> ConfinedStore::ModeIn(const Folder& folder, const std::string& name) const {
  struct stat info {};
  if (::fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info.st_mode;
  if (errno == ENOENT) return std::nullopt;
  FileErrors::ThrowForErrno(errno, "inspect", folder.PathOf(name));
}

bool ConfinedStore::Holds(const std::string& path) const {
  const std::optional<Folder> folder = TryFolderOf(path);
  const std::string name = NameOf(path);
  if (!folder || !ModeIn(*folder, name)) return false;
  // Anything but a regular file is refused by the open, with the message that names it.
  OpenForReadIn(*folder, name);
  return true;
}

bool ConfinedStore::HasEntry(const std::string& path) const {
  const std::optional<Folder> folder = TryFolderOf(path);
  return folder && HasEntryIn(*folder, NameOf(path));
}

bool ConfinedStore::HasEntryIn(const Folder& folder, const std::string& name) const {
  return ModeIn(folder, name).has_value();
}

UniqueFd ConfinedStore::CreateNew(const std::string& path,
                                  std::vector<std::string>& createdFolders) const {
  Folder folder = FolderOf(path, true, &createdFolders);
  return CreateNewIn(folder, NameOf(path), &createdFolders);
}

UniqueFd ConfinedStore::CreateNewIn(Folder& folder, const std::string& name,
                                    std::vector<std::string>* createdFolders) const {
  bool lookedAgain = false;
  for (;;) {
    const int fd = ::openat(folder.Fd(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR) continue;
    // Creating in a live folder never finds it missing: a kept folder was removed since it was
    // opened (a garbage collection empties and removes fan-out folders). Nothing may be written
    // into it, for nothing would ever find it there; the folder is made again, once.
    if (errno == ENOENT && folder.IsKept() && !lookedAgain) {
      lookedAgain = true;
      const std::string path = folder.PathOf(name);
      folder.LetGo();
      KeptRoot(nullptr).ForgetWithAncestors(RelativeOf(folder.Path()));
      folder = FolderOf(path, true, createdFolders);
      continue;
    }
    FileErrors::ThrowForErrno(errno, "create", folder.PathOf(name));
  }
}

DurableFiles::RenameOutcome ConfinedStore::RenameNoReplace(const std::string& from,
                                                           const std::string& to) const {
  const Folder fromFolder = FolderOf(from, false);
  if (FolderPartOf(from) == FolderPartOf(to)) {
    return RenameNoReplaceIn(fromFolder, NameOf(from), NameOf(to));
  }
  const Folder toFolder = FolderOf(to, false);
  return RenameNoReplaceAt(fromFolder, NameOf(from), toFolder, NameOf(to));
}

DurableFiles::RenameOutcome ConfinedStore::RenameNoReplaceIn(const Folder& folder,
                                                             const std::string& from,
                                                             const std::string& to) const {
  return RenameNoReplaceAt(folder, from, folder, to);
}

DurableFiles::RenameOutcome ConfinedStore::RenameNoReplaceAt(const Folder& fromFolder,
                                                             const std::string& fromName,
                                                             const Folder& toFolder,
                                                             const std::string& toName) {
  CrashPoint::BeforeDurableStep();
  if (::renameat2(fromFolder.Fd(), fromName.c_str(), toFolder.Fd(), toName.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return DurableFiles::RenameOutcome::Renamed;
  }
  const int error = errno;
  if (error == EEXIST) return DurableFiles::RenameOutcome::TargetExists;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    ThrowMoveFailed(fromFolder.PathOf(fromName), toFolder.PathOf(toName), error);
  }
  // The file system has no RENAME_NOREPLACE: link(2) never replaces either.
  if (::linkat(fromFolder.Fd(), fromName.c_str(), toFolder.Fd(), toName.c_str(), 0) != 0) {
    const int linkError = errno;
    if (linkError == EEXIST) return DurableFiles::RenameOutcome::TargetExists;
    ThrowMoveFailed(fromFolder.PathOf(fromName), toFolder.PathOf(toName), linkError);
  }
  ::unlinkat(fromFolder.Fd(), fromName.c_str(), 0);
  return DurableFiles::RenameOutcome::Renamed;
}

void ConfinedStore::RenameReplace(const std::string& from, const std::string& to) const {
  const Folder fromFolder = FolderOf(from, false);
  if (FolderPartOf(from) == FolderPartOf(to)) {
    RenameReplaceAt(fromFolder, NameOf(from), fromFolder, NameOf(to));
    return;
  }
  RenameReplaceAt(fromFolder, NameOf(from), FolderOf(to, false), NameOf(to));
}

void ConfinedStore::RenameReplaceIn(const Folder& folder, const std::string& from,
                                    const std::string& to) const {
  RenameReplaceAt(folder, from, folder, to);
}

void ConfinedStore::RenameReplaceAt(const Folder& fromFolder, const std::string& fromName,
                                    const Folder& toFolder, const std::string& toName) {
  CrashPoint::BeforeDurableStep();
  if (::renameat(fromFolder.Fd(), fromName.c_str(), toFolder.Fd(), toName.c_str()) != 0) {
    ThrowMoveFailed(fromFolder.PathOf(fromName), toFolder.PathOf(toName), errno);
  }
}

void ConfinedStore::SyncFolderOf(const std::string& path) const {
  SyncFolder(FolderOf(path, false));
}

void ConfinedStore::SyncFolder(const Folder& folder) const {
  CrashPoint::BeforeDurableStep();
  if (::fsync(folder.Fd()) != 0) FileErrors::ThrowForErrno(errno, "flush", folder.Path());
}

void ConfinedStore::RemoveQuietly(const std::string& path) const noexcept {
  try {
    if (const std::optional<Folder> folder = TryFolderOf(path)) {
      RemoveQuietlyIn(*folder, NameOf(path));
    }
  } catch (...) {
  }
}

void ConfinedStore::RemoveQuietlyIn(const Folder& folder, const std::string& name) const noexcept {
  // unlinkat without AT_REMOVEDIR never removes a folder (EISDIR), and removes a link itself.
  ::unlinkat(folder.Fd(), name.c_str(), 0);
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
  return store.KeptRoot(createMissing ? &created : nullptr)
      .OpenDirectory(store.RelativeOf(folder), createMissing);
}

}  // namespace kovra
