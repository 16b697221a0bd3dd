#include "core/diff/InsertionOrderedRightIndex.h"

#include "core/common/SimpleCaseFolding.h"

namespace kovra {
namespace {

constexpr std::size_t kFirstKeyPlaces = 1024;

}  // namespace

std::uint32_t InsertionOrderedRightIndex::HashOf(std::string_view key) {
  const std::uint64_t hash = std::hash<std::string_view>()(key);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

InsertionOrderedRightIndex::KeyPlace& InsertionOrderedRightIndex::PlaceOf(std::string_view key,
                                                                        std::uint32_t hash) {
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    KeyPlace& place = keys_[at];
    if (place.SlotPlusOne == 0) return place;
    if (place.Hash == hash && KeyOf(SlotAt(place.SlotPlusOne - 1)) == key) return place;
  }
}

void InsertionOrderedRightIndex::GrowKeyTable() {
  std::vector<KeyPlace> old(keys_.empty() ? kFirstKeyPlaces : keys_.size() * 2);
  old.swap(keys_);
  const std::size_t mask = keys_.size() - 1;
  for (const KeyPlace& place : old) {
    if (place.SlotPlusOne == 0) continue;
    std::size_t at = place.Hash & mask;
    while (keys_[at].SlotPlusOne != 0) at = (at + 1) & mask;
    keys_[at] = place;
  }
}

void InsertionOrderedRightIndex::Set(std::string path, DiffRightEntry entry) {
  if ((keyCount_ + 1) * 2 > keys_.size()) GrowKeyTable();
  std::string folded = ignoreCase_ ? SimpleCaseFolding::ToSimpleUpper(path) : std::string();
  const std::string_view key = ignoreCase_ ? std::string_view(folded) : std::string_view(path);
  const std::uint32_t hash = HashOf(key);
  KeyPlace& place = PlaceOf(key, hash);
  if (place.SlotPlusOne != 0) {
    Slot& known = SlotAt(place.SlotPlusOne - 1);
    if (known.Present) {
      known.Entry = std::move(entry);
      return;
    }
  } else {
    ++keyCount_;
  }
  if (slotCount_ % kSlotsPerBlock == 0) blocks_.emplace_back().reserve(kSlotsPerBlock);
  blocks_.back().push_back(Slot{std::move(path), std::move(folded), std::move(entry), true});
  place = KeyPlace{static_cast<std::uint32_t>(++slotCount_), hash};
  ++presentCount_;
}

const DiffRightEntry* InsertionOrderedRightIndex::TryTake(std::string_view path) {
  if (keys_.empty()) return nullptr;
  std::string folded;
  if (ignoreCase_) folded = SimpleCaseFolding::ToSimpleUpper(path);
  const std::string_view key = ignoreCase_ ? std::string_view(folded) : path;
  const KeyPlace& place = PlaceOf(key, HashOf(key));
  if (place.SlotPlusOne == 0) return nullptr;
  Slot& slot = SlotAt(place.SlotPlusOne - 1);
  if (!slot.Present) return nullptr;
  slot.Present = false;
  --presentCount_;
  return &slot.Entry;
}

void InsertionOrderedRightIndex::ForEach(
    const std::function<void(const std::string&, const DiffRightEntry&)>& visit) const {
  for (const auto& block : blocks_) {
    for (const Slot& slot : block) {
      if (slot.Present) visit(slot.Path, slot.Entry);
    }
  }
}

void InsertionOrderedRightIndex::Clear() {
  // The index is cleared when it moves to disk for want of memory: the table goes too.
  std::vector<KeyPlace>().swap(keys_);
  keyCount_ = 0;
  blocks_.clear();
  slotCount_ = 0;
  presentCount_ = 0;
}

}  // namespace kovra
