#pragma once

#include <cstddef>
#include <string>

#include "core/common/fs/SharedAllowance.h"

namespace kovra {

// How many descriptors the program may keep open, and the share of them each user that keeps
// descriptors open past one call may hold. What every command opens besides is set aside first:
// the files being read and written by its workers, its databases with their journals, WAL
// indexes and the folders they are opened from, the lock file, threads' wake-up descriptors.
// That takes some forty descriptors whatever the limit, so kReserved of the soft limit on open
// files (RLIMIT_NOFILE, as the program found it after RaiseToHardLimit), and never more than
// half of it, is kept for them. The shares are fixed fractions of the rest, and together they
// take at most half of it. No command uses all of them at once (a save has no spill files of gc,
// gc walks no working folder), so a command stays below the limit however its data looks.
//
// Every figure is read once, on first use, and is at least 1; any thread.
class DescriptorBudget {
 public:
  // The soft limit a process without one (RLIM_INFINITY) is treated as having.
  static constexpr std::size_t kUnlimited = 1u << 20;

  // Raises the soft limit on open files to the hard limit. Called once by the program's start,
  // before any thread or budget exists; a limit that cannot be raised stays as it is.
  static void RaiseToHardLimit() noexcept;
  // Grows the process's descriptor table to kTableAhead entries (fewer under a lower limit).
  // Called once by the program's start, after RaiseToHardLimit, while it has one thread: Linux
  // grows the table of a process with threads only after an RCU grace period, and every thread
  // that opens a file meanwhile waits, some 25 ms each of the four times a working-folder walk
  // with its readers doubles the table on the way to a thousand descriptors.
  static void GrowTableAhead() noexcept;
  static constexpr std::size_t kTableAhead = 4096;

  // The descriptors set aside for what every command opens besides the shares below.
  static constexpr std::size_t kReserved = 48;

  // The soft limit on open files now.
  static std::size_t Limit() noexcept;

  // Of the descriptors left after the reserve:
  // a quarter: the folders every ConfinedDirectory of the process keeps open together.
  static std::size_t FolderCaches() noexcept;
  // That share as one allowance the folder caches of the process take from, at most
  // kMostKeptFolders: every fan-out folder of a store (256 + 65,536) and its root.
  static constexpr std::size_t kMostKeptFolders = 65793;
  static SharedAllowance& KeptFolders() noexcept;
  // A sixteenth: the listed folders one working-folder walk keeps open for the readers of the
  // files listed in them; as many again may be listed ahead of the walk.
  static std::size_t WalkFolders() noexcept;
  // A sixteenth: the first-level chunk folders one presence probe of the store keeps open.
  static std::size_t ChunkPresenceFolders() noexcept;
  // A quarter: the spill files garbage collection keeps open at once, over all its writers.
  static std::size_t GcSpillFiles() noexcept;

  // The cause to name when a call failed with EMFILE or ENFILE: one sentence saying which limit
  // ran out and what to do.
  static std::string RanOutText(int error);
  static bool IsRanOut(int error) noexcept;
};

}  // namespace kovra
