#include "core/extract/ExtractOutputStaging.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/TemporaryFileNames.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
namespace {

constexpr std::string_view kMarkerText =
    "This folder holds an extract that has not finished: its files may be incomplete.\n";
// A staging folder lost to a concurrent clean-up between its creation and its lock is made again
// under a new name; a clean-up that wins that many times in a row is no accident.
constexpr int kStagingAttempts = 8;

UniqueFd OpenFolderAt(int parentFd, const std::string& name) {
  return UniqueFd(
      ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void SyncOrThrow(int fd, const std::string& path) {
  if (::fsync(fd) != 0) FileErrors::ThrowForErrno(errno, "flush", path);
}

// Removes the staging folders of killed extracts into `parentFd`: only folders of exactly that
// name's shape, and only those whose lock nobody holds, so a running extract keeps its own.
void RemoveKilledStagingFolders(int parentFd, int workers, std::stop_token stop) {
  UniqueDir listing = UniqueDir::OpenAt(parentFd, ".");
  if (!listing.IsOpen()) return;
  std::vector<std::string> names;
  while (const dirent* entry = listing.Next()) {
    if (TemporaryFileNames::IsExtractStaging(entry->d_name)) names.emplace_back(entry->d_name);
  }
  for (const auto& name : names) {
    const UniqueFd folder = OpenFolderAt(parentFd, name);
    if (!folder.IsOpen() || ::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    SafeFs::DeleteTreeNoFollowSymlinkAt(parentFd, name, workers, {}, stop);
    ThrowIfCancellationRequested(stop);
  }
}

// Whether `info` (the output) is the root of a mount, which no rename can replace.
bool IsMountRoot(int parentFd, const std::string& name, const struct stat& parentInfo,
                 const struct stat& info) {
  if (info.st_dev != parentInfo.st_dev) return true;
  struct statx extended {};
  return ::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
         (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// A sticky parent lets only the owner of the output (or of the parent) rename onto it.
bool StickyBlocksRename(const struct stat& parentInfo, const struct stat& info) {
  const uid_t self = ::geteuid();
  return (parentInfo.st_mode & S_ISVTX) != 0 && self != 0 && info.st_uid != self &&
         parentInfo.st_uid != self;
}

}  // namespace

ExtractOutputStaging::ExtractOutputStaging(const std::string& output, int workers,
                                           std::stop_token stop)
    : output_(output), workers_(workers) {
  const std::filesystem::path path(output);
  name_ = path.filename().string();
  const std::string parentPath = path.parent_path().string();
  std::error_code error;
  std::filesystem::create_directories(parentPath, error);
  parent_ = UniqueFd(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_.IsOpen()) FileErrors::ThrowForErrno(errno, "open the folder", parentPath);
  RemoveKilledStagingFolders(parent_.Get(), workers_, stop);

  struct stat parentInfo {};
  struct stat info {};
  if (::fstat(parent_.Get(), &parentInfo) != 0) {
    FileErrors::ThrowForErrno(errno, "inspect the folder", parentPath);
  }
  outputExisted_ = !name_.empty() && name_ != "." && name_ != ".." &&
                   ::fstatat(parent_.Get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  const bool stageable =
      !name_.empty() && name_ != "." && name_ != ".." &&
      TemporaryFileNames::ForExtractStaging(name_).size() <= NAME_MAX &&
      (!outputExisted_ ||
       (!IsMountRoot(parent_.Get(), name_, parentInfo, info) && !StickyBlocksRename(parentInfo, info)));
  for (int attempt = 0; stageable && attempt < kStagingAttempts; ++attempt) {
    const std::string staging = TemporaryFileNames::ForExtractStaging(name_);
    if (::mkdirat(parent_.Get(), staging.c_str(), 0777) != 0) break;
    UniqueFd folder = OpenFolderAt(parent_.Get(), staging);
    struct stat made {};
    struct stat named {};
    // Blocks while a clean-up that found the folder holds it; the folder is then gone, or
    // renamed and replaced, which the identity check below sees.
    if (!folder.IsOpen() || ::flock(folder.Get(), LOCK_EX) != 0 || ::fstat(folder.Get(), &made) != 0 ||
        ::fstatat(parent_.Get(), staging.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        made.st_ino != named.st_ino || made.st_dev != named.st_dev) {
      continue;
    }
    if (outputExisted_ &&
        (::fchmod(folder.Get(), info.st_mode & 07777) != 0 ||
         ((made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
          ::fchown(folder.Get(), info.st_uid, info.st_gid) != 0))) {
      ::unlinkat(parent_.Get(), staging.c_str(), AT_REMOVEDIR);
      break;
    }
    stagingName_ = staging;
    writeRoot_ = (path.parent_path() / staging).string();
    written_ = std::move(folder);
    return;
  }
  BeginMarked();
}

void ExtractOutputStaging::BeginMarked() {
  if (!outputExisted_ && ::mkdirat(parent_.Get(), name_.c_str(), 0777) != 0 && errno != EEXIST) {
    FileErrors::ThrowForErrno(errno, "create the --output folder", output_);
  }
  written_ = OpenFolderAt(parent_.Get(), name_);
  if (!written_.IsOpen()) FileErrors::ThrowForErrno(errno, "open the --output folder", output_);
  writeRoot_ = output_;
  const std::string markerPath = output_ + "/" + kIncompleteMarker;
  UniqueFd marker(::openat(written_.Get(), kIncompleteMarker,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!marker.IsOpen()) FileErrors::ThrowForErrno(errno, "create the marker", markerPath);
  if (::write(marker.Get(), kMarkerText.data(), kMarkerText.size()) !=
      static_cast<ssize_t>(kMarkerText.size())) {
    FileErrors::ThrowForErrno(errno, "write the marker", markerPath);
  }
  // The marker is on the disk before any file is, so no crash leaves files without it.
  SyncOrThrow(marker.Get(), markerPath);
  SyncOrThrow(written_.Get(), output_);
  if (!outputExisted_) SyncOrThrow(parent_.Get(), output_);
}

ExtractOutputStaging::~ExtractOutputStaging() { Discard(); }

void ExtractOutputStaging::Publish() {
  // One flush of the file system writes every extracted file back at once; the output's name
  // must not reach the disk before their data does.
  if (::syncfs(written_.Get()) != 0) FileErrors::ThrowForErrno(errno, "flush", writeRoot_);
  if (stagingName_.empty()) {
    if (::unlinkat(written_.Get(), kIncompleteMarker, 0) != 0 && errno != ENOENT) {
      FileErrors::ThrowForErrno(errno, "remove the marker", output_ + "/" + kIncompleteMarker);
    }
    done_ = true;
    SyncOrThrow(written_.Get(), output_);
  } else {
    // An existing output was empty and is replaced, one that is not empty (any more) is refused
    // by the rename; a missing one must not have appeared meanwhile.
    const int moved =
        outputExisted_
            ? ::renameat(parent_.Get(), stagingName_.c_str(), parent_.Get(), name_.c_str())
            : ::renameat2(parent_.Get(), stagingName_.c_str(), parent_.Get(), name_.c_str(),
                          RENAME_NOREPLACE);
    if (moved != 0) {
      const int cause = errno;
      if (cause == EEXIST || cause == ENOTEMPTY || cause == ENOTDIR || cause == EISDIR) {
        throw IoError(fmt::format(
            "The extracted files could not be moved to '{}': something else was put there while "
            "the extract ran.",
            output_));
      }
      FileErrors::ThrowForErrno(cause, "move the extracted files onto", output_);
    }
    done_ = true;
    SyncOrThrow(parent_.Get(), output_);
  }
}

void ExtractOutputStaging::Discard(const SafeFs::RemovedCount& removed) noexcept {
  if (done_) return;
  done_ = true;
  try {
    if (!stagingName_.empty()) {
      SafeFs::DeleteTreeNoFollowSymlinkAt(parent_.Get(), stagingName_, workers_, removed);
      return;
    }
    if (!written_.IsOpen()) return;
    UniqueDir listing = UniqueDir::OpenAt(written_.Get(), ".");
    std::vector<std::string> names;
    while (const dirent* entry = listing.IsOpen() ? listing.Next() : nullptr) {
      if (std::string_view(entry->d_name) != kIncompleteMarker) names.emplace_back(entry->d_name);
    }
    for (const auto& name : names) {
      SafeFs::DeleteTreeNoFollowSymlinkAt(written_.Get(), name, workers_, removed);
    }
    // The marker goes last, and only when nothing else stayed behind.
    for (const auto& name : names) {
      struct stat info {};
      if (::fstatat(written_.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return;
    }
    ::unlinkat(written_.Get(), kIncompleteMarker, 0);
    if (!outputExisted_) ::unlinkat(parent_.Get(), name_.c_str(), AT_REMOVEDIR);
  } catch (...) {
    // What cannot be removed stays; in the marked output the marker says what it is.
  }
}

}  // namespace kovra
