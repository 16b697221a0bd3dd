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
};

}  // namespace kovra
