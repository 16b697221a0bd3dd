#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/cas/ChunkFileLayout.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// Tells a verification (or a save, through FileSystemCasChunkPresence) whether a chunk file is
// present: a regular file of at least one byte at <root>/<id[0:2]>/<id[2:4]>/<id>.zst, reached
// without following a link at the two fan-out levels or at the file. A folder, a FIFO, a link or
// an empty file in its place is not present.
//
// Each first-level fan-out folder is opened once (without following a link) and kept, as many as
// the process's descriptor limit allows beside the other folders it keeps (the rest are opened
// for each chunk), and each second-level one is checked to be a real folder once; a chunk then
// costs one fstatat relative to its first-level folder instead of a lookup of the store's whole
// path. Ids found present are remembered, up to `maxRemembered`, in shards of their own lock, so
// an id met again costs no system call and the workers seldom wait for each other.
//
// The store's root is opened once, when constructed, as RepositoryFolders reaches it: a link there
// or on the way is RepositoryDamageError naming it; a missing or unreadable root makes every chunk
// absent. Past that it never throws for what it finds: a missing, linked or unreadable fan-out
// folder makes its chunks absent; a process out of descriptors is IoError, never an absent chunk.
// Ids that are not 64 hexadecimal digits are absent without a system call. Thread-safe.
class ChunkFilePresenceProbe {
 public:
  ChunkFilePresenceProbe(const std::string& casRoot, std::size_t maxRemembered);
  ~ChunkFilePresenceProbe();
  ChunkFilePresenceProbe(const ChunkFilePresenceProbe&) = delete;
  ChunkFilePresenceProbe& operator=(const ChunkFilePresenceProbe&) = delete;

  bool IsPresent(std::string_view chunkId);
  // Whether the store's root was opened; without it every chunk is absent.
  bool HasRoot() const noexcept { return root_.IsOpen(); }

 private:
  // Hexadecimal digits of either case: fan-out names are the id's own characters.
  static constexpr std::size_t kDigitKinds = 22;
  static constexpr std::size_t kFirstLevelSlots = kDigitKinds * kDigitKinds;
  static constexpr std::size_t kSecondLevelSlots = kFirstLevelSlots * kFirstLevelSlots;
  static constexpr std::size_t kShards = 64;

  struct RememberedShard {
    std::mutex mutex;
    std::unordered_set<std::string> ids;
  };

  // The first-level folder's descriptor, or kAbsentFolder; `transient` owns it when it is not
  // kept.
  int FirstLevelFolder(std::size_t slot, std::string_view name, UniqueFd& transient);
  bool IsRealSecondLevelFolder(int firstLevelFd, std::size_t slot, std::string_view name);
  bool IsRemembered(std::string_view chunkId);
  void Remember(std::string_view chunkId);

  ChunkFileLayout layout_;
  UniqueFd root_;
  const std::size_t maxPerShard_;
  const std::size_t maxKept_;
  std::mutex openMutex_;  // serialises the opening of first-level folders and guards kept_
  std::size_t kept_ = 0;  // first-level folders kept open
  // A descriptor, or kUnknown / kAbsent.
  std::array<std::atomic<int>, kFirstLevelSlots> firstLevel_;
  // kUnknown, kRealFolder or kNotAFolder per second-level folder.
  std::unique_ptr<std::atomic<std::uint8_t>[]> secondLevel_;
  std::array<RememberedShard, kShards> remembered_;
};

}  // namespace kovra
