#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// How much memory the machine has available, from which the engines derive when to spill large
// sets to disk. Never fails; any thread.
class KovraOsMemory {
 public:
  // MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be told.
  static std::int64_t TryGetAvailableMemoryBytesBestEffort();
  // As above, reading a file in the /proc/meminfo format at `meminfoPath`.
  static std::int64_t TryGetAvailableMemoryBytesFrom(const std::string& meminfoPath);

  // Where the figures of the memory this process may still take are read; the running system's
  // own files by default.
  struct ProcessSources {
    std::string Meminfo = "/proc/meminfo";
    std::string SelfLimits = "/proc/self/limits";
    std::string SelfStatus = "/proc/self/status";
    std::string SelfCgroup = "/proc/self/cgroup";
    std::string CgroupRoot = "/sys/fs/cgroup";
  };
  // The memory this process may still take: the machine's available memory, lowered to what the
  // process's address-space and data-size limits and the memory limits of its control group and
  // the groups above it leave free (a limit already reached leaves 1 byte). A process under a
  // limit would otherwise be refused memory long before the machine runs short. 0 when nothing
  // can be told.
  static std::int64_t TryGetAvailableMemoryBytesForThisProcess();
  static std::int64_t TryGetAvailableMemoryBytesForProcess(const ProcessSources& sources);
};

}  // namespace kovra
