/*
 * Hashes keys for the open-addressed tables, asks for their first places ahead of lookups, and
 * enlarges the tables.
 */
#include "core/diff/DiffKeyPlace.h"

#include <functional>

namespace kovra {

// Mixes the upper half of a 64-bit hash into the lower, so both halves influence the place.
std::uint32_t DiffKeyPlace::HashOf(std::string_view key) {
  const std::uint64_t hash = std::hash<std::string_view>()(key);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void DiffKeyPlace::Prefetch(const std::vector<DiffKeyPlace>& table, std::span<const DiffKey> keys) {
  if (table.empty()) return;
  const std::size_t mask = table.size() - 1;
  for (const DiffKey& key : keys) __builtin_prefetch(&table[key.Hash & mask]);
}

void DiffKeyPlace::Grow(std::vector<DiffKeyPlace>& table, std::size_t firstSize) {
  std::vector<DiffKeyPlace> old(table.empty() ? firstSize : table.size() * 2);
  old.swap(table);
  const std::size_t mask = table.size() - 1;
  // The stored hash suffices to place each key again: hash 5000 starts at 904 of 4096 places, but
  // at 5000 of 8192.
  for (const DiffKeyPlace& place : old) {
    if (place.EntryPlusOne == 0) continue;
    std::size_t at = place.Hash & mask;
    while (table[at].EntryPlusOne != 0) at = (at + 1) & mask;
    table[at] = place;
  }
}

}  // namespace kovra
