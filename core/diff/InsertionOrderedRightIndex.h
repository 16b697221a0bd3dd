#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/diff/DiffKeyPlace.h"
#include "core/diff/DiffRightEntry.h"

namespace kovra {

// The comparison's in-memory right index: path to entry, matched exactly or ignoring case, that
// remembers the order in which paths first arrived. Setting a known path replaces its values but
// keeps its place and the letter case of its first appearance; taking a path out leaves the
// others' order alone.
//
// Threads: one thread sets, takes and clears. While nobody does, any number of threads may call
// FindMany, Prefetch and EntryAt; TakeFound may run beside them, since it changes nothing they
// read.
class InsertionOrderedRightIndex {
 public:
  explicit InsertionOrderedRightIndex(bool ignoreCase) : ignoreCase_(ignoreCase) {}
  InsertionOrderedRightIndex(const InsertionOrderedRightIndex&) = delete;
  InsertionOrderedRightIndex& operator=(const InsertionOrderedRightIndex&) = delete;

  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  void Set(std::string path, DiffRightEntry entry);
  // Set for a path whose key is known: `foldedPath` is its folded form when case is ignored
  // (else empty, unused) and `keyHash` the hash of its key (see DiffKey).
  void Set(std::string path, std::string foldedPath, std::uint32_t keyHash, DiffRightEntry entry);
  // Takes the path out and returns its entry, or null when it is not (or no longer) there. The
  // entry stays where it is, unchanged, until the index is cleared or destroyed.
  const DiffRightEntry* TryTake(std::string_view path);
  // TryTake for a path whose key is known.
  const DiffRightEntry* TryTake(const DiffKey& key);
  // Asks for the memory that setting or taking `keys` will read, changing nothing: the lookups
  // that follow, one by one, then find it come instead of waiting for each read in turn, and
  // those reads are most of what matching a large side costs.
  [[gnu::noipa]] void Prefetch(std::span<const DiffKey> keys) const;
  // Where each of `paths` is, taking nothing: its slot for EntryAt and TakeFound, or kNotFound. A
  // slot stays valid until the next Set or Clear. It prefetches all the paths first (Prefetch).
  void FindMany(std::span<const std::string_view> paths, std::vector<std::size_t>& slots) const;
  // The entry at a slot FindMany found, whether or not it was taken since.
  const DiffRightEntry& EntryAt(std::size_t slot) const { return SlotAt(slot).Entry; }
  // TryTake for the path FindMany found at `slot`.
  const DiffRightEntry* TakeFound(std::size_t slot);
  // The paths still present with their entries, in first-arrival order.
  void ForEach(const std::function<void(const std::string&, const DiffRightEntry&)>& visit) const;
  std::size_t Count() const noexcept { return presentCount_; }
  void Clear();

 private:
  struct Slot {
    std::string Path;
    std::string FoldedPath;  // ignoring case only
    DiffRightEntry Entry;
  };
  static constexpr std::size_t kSlotsPerBlock = 4096;

  Slot& SlotAt(std::size_t index) {
    return blocks_[index / kSlotsPerBlock][index % kSlotsPerBlock];
  }
  const Slot& SlotAt(std::size_t index) const {
    return blocks_[index / kSlotsPerBlock][index % kSlotsPerBlock];
  }
  std::string_view KeyOf(const Slot& slot) const {
    return ignoreCase_ ? std::string_view(slot.FoldedPath) : std::string_view(slot.Path);
  }
  // The key of `path`; a folded key is made in `folded`.
  std::string_view KeyFor(std::string_view path, std::string& folded) const;
  // The table place of `key`: the one holding it, else the empty place where it would go.
  std::size_t PlaceOf(const DiffKey& key) const;

  bool ignoreCase_;
  // Slots live in blocks reserved once and never grown past that, so a slot never moves and an
  // entry handed out stays where it is; a block holds thousands of slots, one allocation for all.
  std::vector<std::vector<Slot>> blocks_;
  // Whether each slot is still present, apart from the slots: taking writes here only, never
  // where lookups on other threads read.
  std::vector<bool> present_;
  std::size_t presentCount_ = 0;
  // Open addressing with linear probing, at most half full. A key taken out keeps its place and
  // leads to its slot, which says it is gone; setting the key again points the place at a new
  // slot. So nothing is ever removed from the table, and one probe finds both cases.
  std::vector<DiffKeyPlace> keys_;
  std::size_t keyCount_ = 0;
};

}  // namespace kovra
