#pragma once

#include <string>
#include <string_view>

#include "core/common/KovraErrors.h"

namespace kovra {

// The repository lock is held by another process. The message has two lines:
// "Another Kovra process is already running for this repository." and "Lock: <path>".
class RepositoryLockHeldError : public KovraError {
 public:
  using KovraError::KovraError;
};

// The lock file cannot be used: a link, a folder or another special file stands at R/.lock, or a
// call on it failed. An ordinary failure of the run (exit 1), never a crash: the message names the
// file and the reason.
class RepositoryLockFileError : public IoError {
 public:
  using IoError::IoError;
};

// An exclusive flock(2) on R/.lock that keeps two runs of kovra off one repository. The lock dies
// with the process (also after a crash); the file itself is never deleted and only records who took
// it last. Move-only; the main thread owns it for the time a command runs.
class RepositoryLock {
 public:
  // No lock held.
  RepositoryLock() = default;
  ~RepositoryLock() { Release(); }
  RepositoryLock(RepositoryLock&& other) noexcept;
  RepositoryLock& operator=(RepositoryLock&& other) noexcept;
  RepositoryLock(const RepositoryLock&) = delete;
  RepositoryLock& operator=(const RepositoryLock&) = delete;

  // What the run does with the repository. A reading run takes the same lock but writes nothing
  // to the file (only a missing one is made), so it also runs on a full disk.
  enum class Access { Read, Write };

  // Takes the lock of the repository in `workspaceRoot` without waiting; for Access::Write it
  // rewrites the file with "pid=", "host=" and "started_utc=" lines (UTF-8 with BOM), flushed to
  // disk before returning. A missing repository folder gives no lock. Where the file cannot be
  // opened for writing (read-only media, no write permission) the lock is taken through a
  // read-only descriptor and the lines are not written; a missing lock file on read-only media
  // gives no lock. Throws RepositoryLockHeldError when another process holds it;
  // RepositoryLockFileError when the path is a link or not a regular file or any other call
  // fails.
  static RepositoryLock Acquire(std::string_view workspaceRoot, Access access = Access::Write);

  bool IsHeld() const noexcept { return fd_ >= 0; }
  // Closes the file, which drops the lock; later calls do nothing.
  void Release() noexcept;

 private:
  explicit RepositoryLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kovra
