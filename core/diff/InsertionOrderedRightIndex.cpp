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

std::size_t InsertionOrderedRightIndex::PlaceOf(const DiffKey& key) const {
  return DiffKeyPlace::Find(keys_, key.Hash,
                            [&](std::size_t slot) { return KeyOf(SlotAt(slot)) == key.Text; });
}

void InsertionOrderedRightIndex::Set(std::string path, DiffRightEntry entry) {
  std::string folded;
  const std::uint32_t hash = DiffKeyPlace::HashOf(KeyFor(path, folded));
  Set(std::move(path), std::move(folded), hash, std::move(entry));
}

void InsertionOrderedRightIndex::Set(std::string path, std::string foldedPath,
                                     std::uint32_t keyHash, DiffRightEntry entry) {
  if ((keyCount_ + 1) * 2 > keys_.size()) DiffKeyPlace::Grow(keys_, kFirstKeyPlaces);
  DiffKeyPlace& place = keys_[PlaceOf(DiffKey{ignoreCase_ ? foldedPath : path, keyHash})];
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
  blocks_.back().emplace_back(std::move(path), std::move(foldedPath), std::move(entry));
  present_.push_back(true);
  place = DiffKeyPlace{static_cast<std::uint32_t>(present_.size()), keyHash};
  ++presentCount_;
}

const DiffRightEntry* InsertionOrderedRightIndex::TryTake(std::string_view path) {
  std::string folded;
  const std::string_view key = KeyFor(path, folded);
  return TryTake(DiffKey{key, DiffKeyPlace::HashOf(key)});
}

const DiffRightEntry* InsertionOrderedRightIndex::TryTake(const DiffKey& key) {
  if (keys_.empty()) return nullptr;
  const DiffKeyPlace& place = keys_[PlaceOf(key)];
  return place.EntryPlusOne == 0 ? nullptr : TakeFound(place.EntryPlusOne - 1);
}

void InsertionOrderedRightIndex::Prefetch(std::span<const DiffKey> keys) const {
  if (keys_.empty()) return;
  // Each pass asks for what the next one reads; by the time it reads, the memory has come. The
  // first place of a key, the slot it leads to and that slot's key and hash text are read in
  // turn; a key that probes further finds the rest without help, as seldom happens.
  DiffKeyPlace::Prefetch(keys_, keys);
  for (const DiffKey& key : keys) {
    const std::int64_t slot = DiffKeyPlace::LikelyEntry(keys_, key.Hash);
    if (slot < 0) continue;
    __builtin_prefetch(&SlotAt(static_cast<std::size_t>(slot)));
    __builtin_prefetch(&SlotAt(static_cast<std::size_t>(slot)).Entry);
  }
  for (const DiffKey& key : keys) {
    const std::int64_t slot = DiffKeyPlace::LikelyEntry(keys_, key.Hash);
    if (slot < 0) continue;
    const Slot& found = SlotAt(static_cast<std::size_t>(slot));
    DiffKeyPlace::PrefetchText(KeyOf(found));
    if (found.Entry.ContentHash) DiffKeyPlace::PrefetchText(*found.Entry.ContentHash);
  }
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
  std::vector<DiffKey> keys(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    keys[i].Text = ignoreCase_ ? std::string_view(folded[i]) : paths[i];
    keys[i].Hash = DiffKeyPlace::HashOf(keys[i].Text);
  }
  Prefetch(keys);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const DiffKeyPlace& place = keys_[PlaceOf(keys[i])];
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
