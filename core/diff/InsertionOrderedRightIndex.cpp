#include "core/diff/InsertionOrderedRightIndex.h"

#include "core/common/SimpleCaseFolding.h"

namespace kovra {
namespace {

constexpr std::size_t kFirstKeyPlaces = 1024;

}  // namespace

std::string_view InsertionOrderedRightIndex::KeyFor(std::string_view path,
                                                   std::string& folded) const {
  if (!ignoreCase_) return path;
  folded = SimpleCaseFolding::ToSimpleUpper(path);
  return folded;
}

std::size_t InsertionOrderedRightIndex::PlaceOf(std::string_view key, std::uint32_t hash) const {
  return DiffKeyPlace::Find(keys_, hash,
                            [&](std::size_t slot) { return KeyOf(SlotAt(slot)) == key; });
}

void InsertionOrderedRightIndex::Set(std::string path, DiffRightEntry entry) {
  if ((keyCount_ + 1) * 2 > keys_.size()) DiffKeyPlace::Grow(keys_, kFirstKeyPlaces);
  std::string folded;
  const std::string_view key = KeyFor(path, folded);
  const std::uint32_t hash = DiffKeyPlace::HashOf(key);
  DiffKeyPlace& place = keys_[PlaceOf(key, hash)];
  if (place.EntryPlusOne != 0) {
    const std::size_t known = place.EntryPlusOne - 1;
    if (present_[known]) {
      SlotAt(known).Entry = std::move(entry);
      return;
    }
  } else {
    ++keyCount_;
  }
  if (present_.size() % kSlotsPerBlock == 0) blocks_.emplace_back().reserve(kSlotsPerBlock);
  blocks_.back().push_back(Slot{std::move(path), std::move(folded), std::move(entry)});
  present_.push_back(true);
  place = DiffKeyPlace{static_cast<std::uint32_t>(present_.size()), hash};
  ++presentCount_;
}

const DiffRightEntry* InsertionOrderedRightIndex::TryTake(std::string_view path) {
  if (keys_.empty()) return nullptr;
  std::string folded;
  const std::string_view key = KeyFor(path, folded);
  const DiffKeyPlace& place = keys_[PlaceOf(key, DiffKeyPlace::HashOf(key))];
  return place.EntryPlusOne == 0 ? nullptr : TakeFound(place.EntryPlusOne - 1);
}

void InsertionOrderedRightIndex::FindMany(std::span<const std::string_view> paths,
                                          std::vector<std::size_t>& slots) const {
  slots.assign(paths.size(), kNotFound);
  if (keys_.empty()) return;
  std::vector<std::string> folded;
  if (ignoreCase_) {
    folded.reserve(paths.size());
    for (const std::string_view path : paths) {
      folded.push_back(SimpleCaseFolding::ToSimpleUpper(path));
    }
  }
  const auto keyAt = [&](std::size_t i) {
    return ignoreCase_ ? std::string_view(folded[i]) : paths[i];
  };
  // Each pass asks for what the next one reads; by the time it reads, the memory has come. The
  // first place of a key, the slot it leads to and that slot's key and hash text are read in
  // turn; a key that probes further finds the rest without help, as seldom happens.
  const std::size_t mask = keys_.size() - 1;
  std::vector<std::uint32_t> hashes(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    hashes[i] = DiffKeyPlace::HashOf(keyAt(i));
    __builtin_prefetch(&keys_[hashes[i] & mask]);
  }
  const auto firstSlot = [&](std::size_t i) -> const Slot* {
    const DiffKeyPlace& place = keys_[hashes[i] & mask];
    return place.EntryPlusOne != 0 && place.Hash == hashes[i] ? &SlotAt(place.EntryPlusOne - 1)
                                                             : nullptr;
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (const Slot* slot = firstSlot(i)) {
      __builtin_prefetch(slot);
      __builtin_prefetch(&slot->Entry);
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (const Slot* slot = firstSlot(i)) {
      __builtin_prefetch(KeyOf(*slot).data());
      if (slot->Entry.ContentHash) __builtin_prefetch(slot->Entry.ContentHash->data());
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const DiffKeyPlace& place = keys_[PlaceOf(keyAt(i), hashes[i])];
    if (place.EntryPlusOne != 0) slots[i] = place.EntryPlusOne - 1;
  }
}

const DiffRightEntry* InsertionOrderedRightIndex::TakeFound(std::size_t slot) {
  if (!present_[slot]) return nullptr;
  present_[slot] = false;
  --presentCount_;
  return &SlotAt(slot).Entry;
}

void InsertionOrderedRightIndex::ForEach(
    const std::function<void(const std::string&, const DiffRightEntry&)>& visit) const {
  for (std::size_t slot = 0; slot < present_.size(); ++slot) {
    if (present_[slot]) {
      const Slot& found = SlotAt(slot);
      visit(found.Path, found.Entry);
    }
  }
}

void InsertionOrderedRightIndex::Clear() {
  // The index is cleared when it moves to disk for want of memory: the table goes too.
  std::vector<DiffKeyPlace>().swap(keys_);
  keyCount_ = 0;
  blocks_.clear();
  present_.clear();
  presentCount_ = 0;
}

}  // namespace kovra
