#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kovra {

// One place of the open-addressed key tables the comparison's indexes keep: the index of the
// entry a key leads to (plus one; 0 is an empty place) and 32 bits of the key's hash, which give
// the place and spare most key comparisons. A table's size is a power of two; a key that finds
// its place taken tries the next one.
struct DiffKeyPlace {
  std::uint32_t EntryPlusOne = 0;
  std::uint32_t Hash = 0;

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

  // Doubles `table` (makes it `firstSize` places when empty) and puts every key back.
  static void Grow(std::vector<DiffKeyPlace>& table, std::size_t firstSize);
};

}  // namespace kovra
