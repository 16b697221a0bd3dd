/*
 * Hands out open folder descriptors as counted leases. Find and Keep raise an entry's lease count
 * and take it off its shard's idle list; the end of the last lease reaches Release, which puts it
 * back at the front, while eviction takes from the back. An entry is owned by its shard's Entries,
 * or by Forgotten once Forget removes it while leased. Each shard's mutex guards its own maps and
 * lease counts; the atomic process-wide count is shared by all caches.
 */
#include "core/common/FolderDescriptorCache.h"

#include <algorithm>
#include <atomic>

#include "core/common/DescriptorBudget.h"

namespace kovra {
namespace {

// Descriptors kept by all caches of the process.
std::atomic<std::size_t> keptInProcess{0};

// Takes one place in the process budget. A failed exchange reloads `kept`, so the budget is tested
// again before the next try. Relaxed order is enough because the counter publishes no other data.
bool TryReserveInProcess() {
  std::size_t kept = keptInProcess.load(std::memory_order_relaxed);
  const std::size_t budget = FolderDescriptorCache::ProcessBudget();
  while (kept < budget) {
    if (keptInProcess.compare_exchange_weak(kept, kept + 1, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// Caches this large are split in this many shards.
constexpr std::size_t kShardedFrom = 1024;
constexpr std::size_t kShards = 16;

}  // namespace

// The source is left without an entry, so its destructor does not release the same lease a second
// time.
FolderDescriptorCache::Lease::Lease(Lease&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)),
      alone_(std::move(other.alone_)),
      aloneCreatedEmpty_(other.aloneCreatedEmpty_) {}

FolderDescriptorCache::Lease& FolderDescriptorCache::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The lease held so far ends first; overwriting entry_ without this would leave its count
    // raised and the entry pinned for good.
    Reset();
    cache_ = std::exchange(other.cache_, nullptr);
    entry_ = std::exchange(other.entry_, nullptr);
    alone_ = std::move(other.alone_);
    aloneCreatedEmpty_ = other.aloneCreatedEmpty_;
  }
  return *this;
}

FolderDescriptorCache::Lease::~Lease() { Reset(); }

int FolderDescriptorCache::Lease::Fd() const noexcept {
  // A leased entry is never closed, so its descriptor is read without the cache's lock.
  return entry_ != nullptr ? entry_->Fd.Get() : alone_.Get();
}

bool FolderDescriptorCache::Lease::WasCreatedEmpty() const noexcept {
  return entry_ != nullptr ? entry_->CreatedEmpty : aloneCreatedEmpty_;
}

void FolderDescriptorCache::Lease::Reset() noexcept {
  if (entry_ != nullptr) cache_->Release(entry_);
  cache_ = nullptr;
  entry_ = nullptr;
  alone_.Reset();
}

FolderDescriptorCache::FolderDescriptorCache(std::size_t capacity) {
  capacity = std::max<std::size_t>(capacity, 1);
  const std::size_t count = capacity >= kShardedFrom ? kShards : 1;
  // For example, a capacity of 1030 over 16 shards is 64 each with 6 left over: the first six
  // shards get 65 and the other ten 64.
  for (std::size_t i = 0; i < count; ++i) {
    shards_.push_back(std::make_unique<Shard>());
    // The shares add up to the capacity.
    shards_.back()->Capacity = capacity / count + (i < capacity % count ? 1 : 0);
    shards_.back()->ClosedCapacity = kClosedRemembered / count;
  }
}

FolderDescriptorCache::~FolderDescriptorCache() {
  for (const auto& shard : shards_) {
    // A forgotten entry still occupies its place in the process count until its last lease ends,
    // so both maps are subtracted.
    keptInProcess.fetch_sub(shard->Entries.size() + shard->Forgotten.size(),
                            std::memory_order_relaxed);
  }
}

std::size_t FolderDescriptorCache::ProcessBudget() {
  return std::min(DescriptorBudget::FolderCaches(), kDefaultCapacity);
}

std::optional<FolderDescriptorCache::Lease> FolderDescriptorCache::Find(std::string_view key) {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.Mutex);
  const auto found = shard.Entries.find(key);
  if (found == shard.Entries.end()) return std::nullopt;
  Entry* entry = found->second.get();
  // An entry is in Idle exactly while it has no lease, so it is unlinked just on the step from 0
  // to 1. From then on eviction cannot pick it.
  if (entry->Leases++ == 0) shard.Idle.erase(entry->Idle);
  return Lease(this, entry);
}

FolderDescriptorCache::Lease FolderDescriptorCache::Keep(std::string_view key, UniqueFd fd,
                                                         bool createdEmpty) {
  // Declared before the lock: what it holds is closed after the lock is released.
  UniqueFd closeLater;
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.Mutex);
  const auto found = shard.Entries.find(key);
  if (found != shard.Entries.end()) {
    closeLater = std::move(fd);
    Entry* entry = found->second.get();
    if (entry->Leases++ == 0) shard.Idle.erase(entry->Idle);
    return Lease(this, entry);
  }
  // The shard's own share is tested first, so a full shard does not take a place in the process
  // count that it could not use.
  bool reserved = shard.Entries.size() < shard.Capacity && TryReserveInProcess();
  if (!reserved) {
    if (!EvictOneLocked(shard, closeLater)) return Lease(std::move(fd), createdEmpty);
    // Eviction gave one place back to the process count, but another shard or cache may take it
    // first. The new descriptor is then leased alone.
    reserved = TryReserveInProcess();
    if (!reserved) return Lease(std::move(fd), createdEmpty);
  }
  // Kept again, it is closed no more, and still what it was when it was closed.
  if (const auto closed = shard.Closed.find(key); closed != shard.Closed.end()) {
    createdEmpty = createdEmpty || closed->second;
    shard.Closed.erase(closed);
  }
  auto entry = std::make_unique<Entry>();
  entry->Key = std::string(key);
  entry->Fd = std::move(fd);
  entry->Owner = &shard;
  entry->CreatedEmpty = createdEmpty;
  entry->Leases = 1;
  // The Entry stays at its address while its unique_ptr moves between maps, so leases and the idle
  // list can hold plain pointers to it.
  Entry* kept = entry.get();
  shard.Entries.emplace(kept->Key, std::move(entry));
  return Lease(this, kept);
}

void FolderDescriptorCache::Forget(std::string_view key, int fd) {
  std::unique_ptr<Entry> closeLater;
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.Mutex);
  const auto found = shard.Entries.find(key);
  if (found == shard.Entries.end() || found->second->Fd.Get() != fd) return;
  std::unique_ptr<Entry> entry = std::move(found->second);
  shard.Entries.erase(found);
  if (entry->Leases == 0) {
    shard.Idle.erase(entry->Idle);
    keptInProcess.fetch_sub(1, std::memory_order_relaxed);
    closeLater = std::move(entry);
    return;
  }
  // Still leased, the entry must outlive its removal from Entries. Release destroys it and gives
  // back its place in the process count.
  entry->Forgotten = true;
  Entry* held = entry.get();
  shard.Forgotten.emplace(held, std::move(entry));
}

bool FolderDescriptorCache::WasClosedToMakeRoom(std::string_view key) const {
  const Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.Mutex);
  return shard.Closed.find(key) != shard.Closed.end();
}

std::size_t FolderDescriptorCache::Size() const {
  // Shards are locked one after another, so while other threads work the sum may match no single
  // moment.
  std::size_t size = 0;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->Mutex);
    size += shard->Entries.size();
  }
  return size;
}

FolderDescriptorCache::Shard& FolderDescriptorCache::ShardOf(std::string_view key) const noexcept {
  return *shards_[shards_.size() == 1 ? 0 : KeyHash{}(key) % shards_.size()];
}

void FolderDescriptorCache::Release(Entry* entry) noexcept {
  std::unique_ptr<Entry> closeLater;
  // Owner is set before the entry is first leased and does not change afterwards, so it can be
  // read before the lock is taken.
  Shard& shard = *entry->Owner;
  std::lock_guard lock(shard.Mutex);
  if (--entry->Leases != 0) return;
  if (entry->Forgotten) {
    const auto found = shard.Forgotten.find(entry);
    closeLater = std::move(found->second);
    shard.Forgotten.erase(found);
    keptInProcess.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  shard.Idle.push_front(entry);
  entry->Idle = shard.Idle.begin();
}

bool FolderDescriptorCache::EvictOneLocked(Shard& shard, UniqueFd& closeLater) {
  if (shard.Idle.empty()) return false;
  Entry* victim = shard.Idle.back();
  shard.Idle.pop_back();
  // The descriptor is moved out before the entry is destroyed below, so it is closed when the
  // caller's `closeLater` goes, after the lock.
  closeLater = std::move(victim->Fd);
  // Once Closed is full, a key not recorded here counts as never closed, and its CreatedEmpty flag
  // is lost with the entry.
  if (shard.Closed.size() < shard.ClosedCapacity) {
    shard.Closed.insert_or_assign(victim->Key, victim->CreatedEmpty);
  }
  shard.Entries.erase(shard.Entries.find(victim->Key));
  keptInProcess.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

}  // namespace kovra
