#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/fs/UniqueFd.h"

namespace kovra {

// The file-system steps of a durable write: data goes to a new temporary file, is flushed, and
// only then gets its final name by a rename that never replaces; the directories that received
// new names are flushed before anything that refers to the new file is committed. Every failure
// is a typed error (see FileErrors) naming the path. Paths below a repository folder are reached
// without following links (RepositoryFolders): a link on the way there is InvalidDataError.
// Thread-safe (no state). Every rename and flush is a CrashPoint, so tests can end the process
// right before any of them.
class DurableFiles {
 public:
  enum class RenameOutcome { Renamed, TargetExists };

  // Creates `path` as a new file for writing (fails if it exists). ENOENT means a missing folder
  // and is reported as DirectoryNotFoundError, so callers can create it and retry.
  static UniqueFd CreateNew(const std::string& path);
  static void WriteAll(int fd, std::span<const std::uint8_t> bytes, std::string_view path);
  // fdatasync(2): the file's data (and its size) are on the disk when this returns.
  static void SyncData(int fd, std::string_view path);
  // Closes `fd`, reporting a failed close (a late write-back error) as IoError.
  static void Close(UniqueFd& fd, std::string_view path);
  // syncfs(2) of the file system holding `anyPath`: flushes a whole batch of files at once.
  static void SyncFileSystem(const std::string& anyPath);
  // fsync(2) of a directory, so the names created in it survive a crash.
  static void SyncDirectory(const std::string& directory);

  // Moves `from` to `to` unless `to` exists. Only EEXIST (or, on file systems without
  // RENAME_NOREPLACE, a link that finds `to` present) is TargetExists; `from` then stays in place
  // for the caller to remove. Any other failure throws.
  static RenameOutcome RenameNoReplace(const std::string& from, const std::string& to);
  // Moves `from` to `to`, replacing `to` atomically.
  static void RenameReplace(const std::string& from, const std::string& to);

  // Creates `directory` and its missing parents; returns the folders it created, outermost
  // first (their parents gained a name and need SyncDirectory for durability).
  static std::vector<std::string> EnsureDirectories(const std::string& directory);
  // Removes a file; failures are ignored (clean-up after another failure).
  static void RemoveQuietly(const std::string& path) noexcept;
  // Whether anything is at `path` (below a repository a link counts itself, unfollowed); false
  // when a folder on the way is missing or cannot be searched.
  static bool Exists(const std::string& path);
  // The folder part of a "/"-separated path ("." for a bare name).
  static std::string ParentOf(std::string_view path);
};

}  // namespace kovra
