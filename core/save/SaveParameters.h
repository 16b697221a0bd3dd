#pragma once

#include <cstddef>
#include <cstdint>

namespace kovra {

// The fixed parameters of every save, full or scoped. They are part of the repository format:
// other chunk sizes store the same files as other chunks, so nothing else defines them.
struct SaveParameters {
  // The snapshot's version label in manifest.db.
  static constexpr const char* kVersion = "cas:1";
  // The content-defined chunker's sizes in bytes (minimum, average, maximum).
  static constexpr std::int32_t kMinChunkSize = 32768;
  static constexpr std::int32_t kAverageChunkSize = 4194304;
  static constexpr std::int32_t kMaxChunkSize = 8388608;
  // A folder's tree payload above this many bytes is spooled to a file while it is built.
  static constexpr std::int64_t kTreeSpillThreshold = 4194304;
  // The initial capacity and the bound of a save's chunk presence cache, in chunk ids.
  static constexpr std::size_t kPresenceCapacity = 65536;
};

}  // namespace kovra
