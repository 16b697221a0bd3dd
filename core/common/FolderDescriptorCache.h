#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/UniqueFd.h"

namespace kovra {

// Descriptors of folders kept open so that the folders are found again without a system call:
// the folders a store (or an extraction) has reached below its root, keyed by their relative
// path. The cache only keeps what its owner opened; how a folder is reached (without following
// links) is the owner's business, and so is knowing that nothing removes the folders while they
// are kept (a kept descriptor still names the folder that was opened, wherever it went).
//
// Bounded: it keeps at most `capacity` descriptors, and all caches of the process together at
// most ProcessBudget(), so a store never starves the process of descriptors. A descriptor in use
// is leased (pinned); when the cache is full, the folder not used for longest among those not
// leased is closed to make room, and when every kept folder is leased, a new descriptor is leased
// alone (closed when its lease ends) and not kept.
//
// A folder its owner finds removed is forgotten (Forget): it is found no more, and its descriptor
// is closed when its last lease ends.
//
// Thread-safe: any number of threads find, keep, forget and release leases at once; a lease may
// be released on any thread. Every lease must end before the cache is destroyed. A large cache is
// split in shards by key, each with its own lock, share of the capacity and order of use, since
// every chunk a store writes or reads passes through it; a small one is a single shard, with
// exactly the order of use described above.
class FolderDescriptorCache {
  struct Entry;

 public:
  // A folder's descriptor, open for the lease's life. Move-only.
  class Lease {
   public:
    Lease() = default;
    // A lease of a descriptor no cache keeps: it is closed when the lease ends.
    static Lease Alone(UniqueFd fd) { return Lease(std::move(fd), false); }
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    int Fd() const noexcept;
    bool IsOpen() const noexcept { return Fd() >= 0; }
    // Whether the cache keeps the descriptor (false for one leased alone).
    bool IsKept() const noexcept { return entry_ != nullptr; }
    // Whether the folder was created empty by whoever kept it (see Keep).
    bool WasCreatedEmpty() const noexcept;
    // Ends the lease now (as the destructor does).
    void Reset() noexcept;

   private:
    friend class FolderDescriptorCache;
    Lease(FolderDescriptorCache* cache, Entry* entry) : cache_(cache), entry_(entry) {}
    explicit Lease(UniqueFd alone, bool createdEmpty)
        : alone_(std::move(alone)), aloneCreatedEmpty_(createdEmpty) {}

    FolderDescriptorCache* cache_ = nullptr;
    Entry* entry_ = nullptr;
    UniqueFd alone_;
    bool aloneCreatedEmpty_ = false;
  };

  // Caches keep no more than this many descriptors unless told otherwise: every fan-out folder
  // of a store (256 + 65,536) and its root.
  static constexpr std::size_t kDefaultCapacity = 65793;

  explicit FolderDescriptorCache(std::size_t capacity = kDefaultCapacity);
  ~FolderDescriptorCache();
  FolderDescriptorCache(const FolderDescriptorCache&) = delete;
  FolderDescriptorCache& operator=(const FolderDescriptorCache&) = delete;

  // A lease of the descriptor kept for `key`, or nothing when none is kept.
  std::optional<Lease> Find(std::string_view key);
  // Keeps `fd`, an open folder, for `key` and leases it. When another thread kept one for `key`
  // meanwhile, that one is leased and `fd` is closed. `createdEmpty` tells later users that the
  // folder was made by the caller and so held nothing of its own.
  Lease Keep(std::string_view key, UniqueFd fd, bool createdEmpty);
  // Stops keeping the folder of `key` when `fd` is its kept descriptor (another thread may have
  // kept a fresh one for it meanwhile, which stays): it is found no more, and is closed now or
  // when its last lease ends.
  void Forget(std::string_view key, int fd);
  // Descriptors kept now. A forgotten one still leased is not kept: like one leased alone, it is
  // closed when its lease ends.
  std::size_t Size() const;
  // Whether the folder of `key` was kept and closed to make room for others, and not kept again
  // since: it existed then, so whoever opens it again may open it before trying to make it. Kept
  // again, it is still known as created empty when it was kept so before: what is in a folder is
  // its owner's whether its descriptor stayed open or not. The cache remembers at most
  // kClosedRemembered such keys; beyond, a folder closed to make room is kept again as found.
  bool WasClosedToMakeRoom(std::string_view key) const;

  // The descriptors all caches of the process may keep together: their share of the process's
  // limit of open files (DescriptorBudget::FolderCaches), at most kDefaultCapacity.
  static std::size_t ProcessBudget();

 private:
  struct Shard;
  struct Entry {
    std::string Key;
    UniqueFd Fd;
    Shard* Owner = nullptr;
    bool CreatedEmpty = false;
    std::size_t Leases = 0;
    bool Forgotten = false;  // then it is in its shard's Forgotten, not in its Entries
    std::list<Entry*>::iterator Idle;  // its place among the idle entries while Leases == 0
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };
  struct Shard {
    std::size_t Capacity = 0;
    mutable std::mutex Mutex;  // guards everything below
    std::unordered_map<std::string, std::unique_ptr<Entry>, KeyHash, std::equal_to<>> Entries;
    std::list<Entry*> Idle;  // entries no lease holds, most recently used first
    // Forgotten entries some lease still holds.
    std::unordered_map<Entry*, std::unique_ptr<Entry>> Forgotten;
    // The keys whose descriptors were closed to make room (WasClosedToMakeRoom), each with its
    // entry's CreatedEmpty; at most ClosedCapacity, the shard's share of kClosedRemembered.
    std::unordered_map<std::string, bool, KeyHash, std::equal_to<>> Closed;
    std::size_t ClosedCapacity = 0;
  };
  static constexpr std::size_t kClosedRemembered = std::size_t{1} << 17;

  Shard& ShardOf(std::string_view key) const noexcept;
  void Release(Entry* entry) noexcept;
  // Closes the idle entry of `shard` unused for longest; false when none is idle.
  static bool EvictOneLocked(Shard& shard, UniqueFd& closeLater);

  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kovra
