#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/fs/SharedAllowance.h"

namespace kovra {

// Values kept by key so that they are found again instead of made again, at most `capacity` of
// them (and, when an allowance is given, only while it has room: each kept value holds one of its
// units). A value in use is leased (pinned); when the cache is full, the value not used for
// longest among those not leased is dropped to make room, and when every kept value is leased a
// new one is leased alone (dropped when its lease ends) and not kept. A value its owner finds
// stale is forgotten (Forget): it is found no more, and dropped when its last lease ends.
//
// The cache only keeps what its owner made; what a value stands for, and knowing that it stays
// valid while kept, is the owner's business. Value is movable and default-constructible (the
// empty value of a lease that holds nothing).
//
// Thread-safe: any number of threads find, keep, forget and release leases at once; a lease may
// be released on any thread. Every lease must end before the cache is destroyed. The keys are
// split in `shards` parts, each with its own lock, share of the capacity and order of use; with
// one shard the order of use is exactly the one described above.
template <typename Value>
class LeaseCache {
  struct Entry;

 public:
  // A value held for the lease's life. Move-only.
  class Lease {
   public:
    Lease() = default;
    // A lease of a value no cache keeps: it is dropped when the lease ends.
    static Lease Alone(Value value) { return Lease(std::move(value)); }
    Lease(Lease&& other) noexcept
        : cache_(std::exchange(other.cache_, nullptr)),
          entry_(std::exchange(other.entry_, nullptr)),
          alone_(std::exchange(other.alone_, Value())) {}
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        Reset();
        cache_ = std::exchange(other.cache_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        alone_ = std::exchange(other.alone_, Value());
      }
      return *this;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { Reset(); }

    // The value leased; the empty value once the lease ended. A leased entry is never dropped,
    // so its value is read without the cache's lock.
    const Value& Get() const noexcept { return entry_ != nullptr ? entry_->Kept : alone_; }
    // Whether the cache keeps the value (false for one leased alone).
    bool IsKept() const noexcept { return entry_ != nullptr; }
    // Ends the lease now (as the destructor does).
    void Reset() noexcept {
      if (entry_ != nullptr) cache_->Release(entry_);
      cache_ = nullptr;
      entry_ = nullptr;
      alone_ = Value();
    }

   private:
    friend class LeaseCache;
    Lease(LeaseCache* cache, Entry* entry) : cache_(cache), entry_(entry) {}
    explicit Lease(Value alone) : alone_(std::move(alone)) {}

    LeaseCache* cache_ = nullptr;
    Entry* entry_ = nullptr;
    Value alone_{};
  };

  // `allowance` may be null, and otherwise outlives the cache.
  explicit LeaseCache(std::size_t capacity, std::size_t shards = 1,
                      SharedAllowance* allowance = nullptr)
      : allowance_(allowance) {
    capacity = std::max<std::size_t>(capacity, 1);
    const std::size_t count = std::clamp<std::size_t>(shards, 1, capacity);
    for (std::size_t i = 0; i < count; ++i) {
      shards_.push_back(std::make_unique<Shard>());
      // The shares add up to the capacity.
      shards_.back()->Capacity = capacity / count + (i < capacity % count ? 1 : 0);
    }
  }
  ~LeaseCache() {
    if (allowance_ == nullptr) return;
    for (const auto& shard : shards_) {
      allowance_->GiveBack(shard->Entries.size() + shard->Forgotten.size());
    }
  }
  LeaseCache(const LeaseCache&) = delete;
  LeaseCache& operator=(const LeaseCache&) = delete;

  // A lease of the value kept for `key`, or nothing when none is kept.
  std::optional<Lease> Find(std::string_view key) {
    Shard& shard = ShardOf(key);
    std::lock_guard lock(shard.Mutex);
    const auto found = shard.Entries.find(key);
    if (found == shard.Entries.end()) return std::nullopt;
    return LeaseLocked(shard, found->second.get());
  }

  // Keeps `value` for `key` and leases it. When another thread kept one for `key` meanwhile,
  // that one is leased and `value` is dropped.
  Lease Keep(std::string_view key, Value value) {
    // Declared before the lock: what they hold is dropped after the lock is released.
    Value dropLater = Value();
    std::unique_ptr<Entry> evicted;
    Shard& shard = ShardOf(key);
    std::lock_guard lock(shard.Mutex);
    const auto found = shard.Entries.find(key);
    if (found != shard.Entries.end()) {
      dropLater = std::move(value);
      return LeaseLocked(shard, found->second.get());
    }
    if (!(shard.Entries.size() < shard.Capacity && TryTake())) {
      evicted = EvictOneLocked(shard);
      if (!evicted || !TryTake()) return Lease(std::move(value));
    }
    auto entry = std::make_unique<Entry>();
    entry->Key = std::string(key);
    entry->Kept = std::move(value);
    entry->Owner = &shard;
    entry->Leases = 1;
    Entry* kept = entry.get();
    shard.Entries.emplace(kept->Key, std::move(entry));
    return Lease(this, kept);
  }

  // Stops keeping the value `lease` holds when the cache still keeps it for its key: it is found
  // no more, and is dropped when its last lease ends. Nothing for a lease of a value leased
  // alone or forgotten already (a fresh value kept for the key since stays).
  void Forget(const Lease& lease) {
    if (lease.entry_ == nullptr) return;
    Entry* entry = lease.entry_;
    Shard& shard = *entry->Owner;
    std::lock_guard lock(shard.Mutex);
    if (entry->Forgotten) return;
    const auto found = shard.Entries.find(entry->Key);
    // The lease holds it, so it is not idle and not dropped here.
    entry->Forgotten = true;
    shard.Forgotten.emplace(entry, std::move(found->second));
    shard.Entries.erase(found);
  }

  // Values kept now. A forgotten one still leased is not kept: like one leased alone, it is
  // dropped when its lease ends.
  std::size_t Size() const {
    std::size_t size = 0;
    for (const auto& shard : shards_) {
      std::lock_guard lock(shard->Mutex);
      size += shard->Entries.size();
    }
    return size;
  }

 private:
  struct Shard;
  struct Entry {
    std::string Key;
    Value Kept{};
    Shard* Owner = nullptr;
    std::size_t Leases = 0;
    bool Forgotten = false;  // then it is in its shard's Forgotten, not in its Entries
    typename std::list<Entry*>::iterator Idle;  // its place among the idle entries while unleased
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
  };

  Shard& ShardOf(std::string_view key) const noexcept {
    return *shards_[shards_.size() == 1 ? 0 : KeyHash{}(key) % shards_.size()];
  }
  bool TryTake() noexcept { return allowance_ == nullptr || allowance_->TryTake(); }
  void GiveBack() noexcept {
    if (allowance_ != nullptr) allowance_->GiveBack();
  }
  Lease LeaseLocked(Shard& shard, Entry* entry) {
    if (entry->Leases++ == 0) shard.Idle.erase(entry->Idle);
    return Lease(this, entry);
  }
  void Release(Entry* entry) noexcept {
    std::unique_ptr<Entry> dropLater;
    Shard& shard = *entry->Owner;
    std::lock_guard lock(shard.Mutex);
    if (--entry->Leases != 0) return;
    if (entry->Forgotten) {
      const auto found = shard.Forgotten.find(entry);
      dropLater = std::move(found->second);
      shard.Forgotten.erase(found);
      GiveBack();
      return;
    }
    shard.Idle.push_front(entry);
    entry->Idle = shard.Idle.begin();
  }
  // Takes the idle entry of `shard` unused for longest out of the cache; null when none is idle.
  std::unique_ptr<Entry> EvictOneLocked(Shard& shard) {
    if (shard.Idle.empty()) return nullptr;
    Entry* victim = shard.Idle.back();
    shard.Idle.pop_back();
    const auto found = shard.Entries.find(victim->Key);
    std::unique_ptr<Entry> evicted = std::move(found->second);
    shard.Entries.erase(found);
    GiveBack();
    return evicted;
  }

  SharedAllowance* allowance_;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kovra
