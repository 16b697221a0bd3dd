#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kovra {

// A key as the comparison's key tables take it: the path's match key (DiffPathUtil::MatchKey:
// the path itself, or its folded form when case is ignored) and its DiffKeyPlace::HashOf. The
// text belongs to the caller and must outlive the call that is given it. Made once per record,
// so that the tables a record goes through never fold or hash it again.
struct DiffKey {
  std::string_view Text;
  std::uint32_t Hash = 0;
};

// One place of the open-addressed key tables the comparison's indexes keep: the index of the
// entry a key leads to (plus one; 0 is an empty place) and 32 bits of the key's hash, which give
// the place and spare most key comparisons. A table's size is a power of two; a key that finds
// its place taken tries the next one.
struct DiffKeyPlace {
  std::uint32_t EntryPlusOne = 0;
  std::uint32_t Hash = 0;

  // How many keys' reads are asked for at once: about as many misses as a core keeps in flight.
  // Asked for further ahead, the first ones are dropped or gone again before they are read.
  static constexpr std::size_t kPrefetchGroup = 16;

  static std::uint32_t HashOf(std::string_view key);

  // The place of the key whose entry `isKey(entry index)` recognises: the one holding it, else
  // the empty place where it would go. The table has at least one empty place.
  template <typename IsKey>
  static std::size_t Find(const std::vector<DiffKeyPlace>& table, std::uint32_t hash,
                          IsKey isKey) {
    const std::size_t mask = table.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const DiffKeyPlace& place = table[at];
      if (place.EntryPlusOne == 0) return at;
      if (place.Hash == hash && isKey(place.EntryPlusOne - 1)) return at;
    }
  }

  // Asks for the first place of each hash in `keys`, so that the lookups to follow find it come.
  // A function that only prefetches looks free of effects to the optimiser, which would drop
  // every call of it: this one and the indexes' own are kept out of its reach (noipa).
  [[gnu::noipa]] static void Prefetch(const std::vector<DiffKeyPlace>& table,
                                      std::span<const DiffKey> keys);
  // The entry index the first place of `hash` leads to when that place holds the same hash,
  // else -1: the entry a lookup nearly always ends on, worth asking for ahead of it. The table
  // is not empty.
  static std::int64_t LikelyEntry(const std::vector<DiffKeyPlace>& table, std::uint32_t hash) {
    const DiffKeyPlace& place = table[hash & (table.size() - 1)];
    if (place.EntryPlusOne == 0 || place.Hash != hash) return -1;
    return static_cast<std::int64_t>(place.EntryPlusOne) - 1;
  }

  // Asks for the text of a key or hash, whose bytes often straddle two cache lines.
  static void PrefetchText(std::string_view text) {
    if (text.empty()) return;
    __builtin_prefetch(text.data());
    __builtin_prefetch(text.data() + text.size() - 1);
  }

  // Doubles `table` (makes it `firstSize` places when empty) and puts every key back.
  static void Grow(std::vector<DiffKeyPlace>& table, std::size_t firstSize);
};

}  // namespace kovra
