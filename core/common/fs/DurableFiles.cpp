#include "core/common/fs/DurableFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/RepositoryFolders.h"

namespace kovra {

UniqueFd DurableFiles::CreateNew(const std::string& path) {
  std::optional<RepositoryFolders::Reached> reached;
  try {
    reached.emplace(RepositoryFolders::Reach(path));
  } catch (const FileNotFoundError&) {
    throw DirectoryNotFoundError(fmt::format("Could not find a part of the path '{}'.", path));
  }
  const RepositoryFolders::Reached& at = *reached;
  for (;;) {
    const int fd = ::openat(at.Folder(), at.Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR) continue;
    if (errno == ENOENT) {
      throw DirectoryNotFoundError(
          fmt::format("Could not find a part of the path '{}'.", path));
    }
    FileErrors::ThrowForErrno(errno, "create", path);
  }
}

void DurableFiles::WriteAll(int fd, std::span<const std::uint8_t> bytes, std::string_view path) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowForErrno(errno, "write", path);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
}

void DurableFiles::SyncData(int fd, std::string_view path) {
  CrashPoint::BeforeDurableStep();
  if (::fdatasync(fd) != 0) FileErrors::ThrowForErrno(errno, "flush", path);
}

void DurableFiles::Close(UniqueFd& fd, std::string_view path) {
  if (fd.Close() != 0 && errno != EINTR) FileErrors::ThrowForErrno(errno, "close", path);
}

void DurableFiles::SyncFileSystem(const std::string& anyPath) {
  CrashPoint::BeforeDurableStep();
  const auto at = RepositoryFolders::Reach(anyPath);
  // Without blocking: a FIFO at the path must not hold the flush.
  UniqueFd fd(::openat(at.Folder(), at.Name(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) FileErrors::ThrowForErrno(errno, "open", anyPath);
  // Since Linux 5.8 syncfs reports write-back errors of the file system, so a failed flush of any
  // staged file is seen here.
  if (::syncfs(fd.Get()) != 0) FileErrors::ThrowForErrno(errno, "flush the file system of", anyPath);
}

void DurableFiles::SyncDirectory(const std::string& directory) {
  CrashPoint::BeforeDurableStep();
  const UniqueFd fd = RepositoryFolders::OpenFolder(directory);
  if (::fsync(fd.Get()) != 0) FileErrors::ThrowForErrno(errno, "flush", directory);
}

DurableFiles::RenameOutcome DurableFiles::RenameNoReplace(const std::string& from,
                                                          const std::string& to) {
  const auto source = RepositoryFolders::Reach(from);
  const auto target = RepositoryFolders::Reach(to);
  CrashPoint::BeforeDurableStep();
  if (::renameat2(source.Folder(), source.Name(), target.Folder(), target.Name(),
                  RENAME_NOREPLACE) == 0) {
    return RenameOutcome::Renamed;
  }
  const int error = errno;
  if (error == EEXIST) return RenameOutcome::TargetExists;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    throw IoError(fmt::format("Could not move '{}' to '{}': {}.", from, to, std::strerror(error)));
  }
  // The file system has no RENAME_NOREPLACE: link(2) never replaces either.
  if (::linkat(source.Folder(), source.Name(), target.Folder(), target.Name(), 0) != 0) {
    const int linkError = errno;
    if (linkError == EEXIST) return RenameOutcome::TargetExists;
    throw IoError(
        fmt::format("Could not move '{}' to '{}': {}.", from, to, std::strerror(linkError)));
  }
  ::unlinkat(source.Folder(), source.Name(), 0);
  return RenameOutcome::Renamed;
}

void DurableFiles::RenameReplace(const std::string& from, const std::string& to) {
  const auto source = RepositoryFolders::Reach(from);
  const auto target = RepositoryFolders::Reach(to);
  CrashPoint::BeforeDurableStep();
  if (::renameat(source.Folder(), source.Name(), target.Folder(), target.Name()) != 0) {
    throw IoError(fmt::format("Could not move '{}' to '{}': {}.", from, to, std::strerror(errno)));
  }
}

std::vector<std::string> DurableFiles::EnsureDirectories(const std::string& directory) {
  if (RepositoryFolders::Locate(directory)) {
    std::vector<std::string> created;
    RepositoryFolders::OpenFolder(directory, true, &created);
    return created;
  }
  std::vector<std::string> missing;
  std::string current = directory;
  while (!current.empty() && current != "/" && current != ".") {
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        throw IoError(fmt::format("Could not create the folder '{}': a file of that name exists.",
                                  current));
      }
      break;
    }
    missing.push_back(current);
    current = ParentOf(current);
  }
  std::vector<std::string> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) == 0) {
      created.push_back(*it);
    } else if (errno != EEXIST) {
      FileErrors::ThrowForErrno(errno, "create the folder", *it);
    }
  }
  return created;
}

void DurableFiles::RemoveQuietly(const std::string& path) noexcept {
  if (const auto at = RepositoryFolders::TryReach(path)) ::unlinkat(at->Folder(), at->Name(), 0);
}

bool DurableFiles::Exists(const std::string& path) {
  std::optional<RepositoryFolders::Reached> at;
  try {
    at.emplace(RepositoryFolders::Reach(path));
  } catch (const FileNotFoundError&) {
    return false;
  } catch (const DirectoryNotFoundError&) {
    return false;
  } catch (const AccessDeniedError&) {
    return false;
  }
  struct stat info {};
  // Below a repository a link is itself the entry, never followed.
  return ::fstatat(at->Folder(), at->Name(), &info,
                   at->FolderFd().IsOpen() ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

std::string DurableFiles::ParentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace kovra
