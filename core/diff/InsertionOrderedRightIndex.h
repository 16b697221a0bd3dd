#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/diff/DiffRightEntry.h"

namespace kovra {

// The comparison's in-memory right index: path to entry, matched exactly or ignoring case, that
// remembers the order in which paths first arrived. Setting a known path replaces its values but
// keeps its place and the letter case of its first appearance; taking a path out leaves the
// others' order alone. One thread.
class InsertionOrderedRightIndex {
 public:
  explicit InsertionOrderedRightIndex(bool ignoreCase) : ignoreCase_(ignoreCase) {}
  InsertionOrderedRightIndex(const InsertionOrderedRightIndex&) = delete;
  InsertionOrderedRightIndex& operator=(const InsertionOrderedRightIndex&) = delete;

  void Set(std::string path, DiffRightEntry entry);
  // Removes the path and returns its entry, or no result when it is not (or no longer) there.
  std::optional<DiffRightEntry> TryTake(std::string_view path);
  // The paths still present with their entries, in first-arrival order.
  void ForEach(const std::function<void(const std::string&, const DiffRightEntry&)>& visit) const;
  std::size_t Count() const noexcept { return keys_.size(); }
  void Clear();

 private:
  struct Slot {
    std::string Path;
    std::string FoldedPath;  // ignoring case only
    DiffRightEntry Entry;
    bool Present = true;
  };

  static constexpr std::size_t kSlotsPerBlock = 4096;

  Slot& SlotAt(std::size_t index) {
    return blocks_[index / kSlotsPerBlock][index % kSlotsPerBlock];
  }

  bool ignoreCase_;
  // Slots live in blocks reserved once and never grown past that, so a slot never moves and the
  // keys may view its strings; a block holds thousands of slots, one allocation for all of them.
  std::vector<std::vector<Slot>> blocks_;
  std::size_t slotCount_ = 0;
  std::unordered_map<std::string_view, std::size_t> keys_;
};

}  // namespace kovra
