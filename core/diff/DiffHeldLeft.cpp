#include "core/diff/DiffHeldLeft.h"

#include <algorithm>
#include <utility>

#include "core/common/SimpleCaseFolding.h"
#include "core/diff/DiffKeyPlace.h"
#include "core/diff/DiffService.h"

namespace kovra {
namespace {

constexpr std::size_t kFirstPlaces = 4096;

}  // namespace

DiffHeldLeft::DiffHeldLeft(bool ignoreCase, const DiffPathUtil::PrefixFilter& filter)
    : ignoreCase_(ignoreCase), filter_(filter) {}

std::string_view DiffHeldLeft::KeyFor(const std::string& path) {
  if (!ignoreCase_) return path;
  return foldedKeys_.emplace_back(SimpleCaseFolding::ToSimpleUpper(path));
}

std::size_t DiffHeldLeft::PlaceOf(const DiffKey& key) const {
  return DiffKeyPlace::Find(table_, key.Hash,
                            [&](std::size_t held) { return order_[held].Key == key.Text; });
}

void DiffHeldLeft::Hold(std::vector<DiffFile> run, InsertionOrderedRightIndex& right) {
  const auto runIndex = static_cast<std::uint32_t>(runs_.size());
  const std::vector<DiffFile>& records = runs_.emplace_back(std::move(run));
  records_ += records.size();
  // The records' paths were made on the reader's thread: ask for all of them before the first
  // is read, so that filtering and hashing them does not wait for each in turn.
  for (const DiffFile& file : records) DiffKeyPlace::PrefetchText(file.Path);
  runKeys_.clear();
  runAts_.clear();
  for (std::size_t at = 0; at < records.size(); ++at) {
    const DiffFile& file = records[at];
    if (!filter_.IsMatch(file.Path)) continue;
    const std::string_view key = KeyFor(file.Path);
    runKeys_.push_back(DiffKey{key, DiffKeyPlace::HashOf(key)});
    runAts_.push_back(static_cast<std::uint32_t>(at));
  }
  // Grown for the whole run before its places are asked for, so they stay where they were.
  while ((firsts_ + runKeys_.size()) * 2 > table_.size()) DiffKeyPlace::Grow(table_, kFirstPlaces);
  for (std::size_t i = 0; i < runKeys_.size(); ++i) {
    if (i % DiffKeyPlace::kPrefetchGroup == 0) {
      const auto group = std::span<const DiffKey>(runKeys_).subspan(
          i, std::min(DiffKeyPlace::kPrefetchGroup, runKeys_.size() - i));
      DiffKeyPlace::Prefetch(table_, group);
      right.Prefetch(group);
    }
    const DiffKey& key = runKeys_[i];
    DiffKeyPlace& place = table_[PlaceOf(key)];
    order_.push_back(Held{key.Text, runIndex, runAts_[i]});
    // A later record of a path never matches: the first one took whatever the right side has.
    if (place.EntryPlusOne != 0) continue;
    place = DiffKeyPlace{static_cast<std::uint32_t>(order_.size()), key.Hash};
    ++firsts_;
    if (const DiffRightEntry* entry = right.TryTake(key)) Match(order_.back(), *entry);
  }
}

void DiffHeldLeft::Prefetch(std::span<const DiffKey> keys) const {
  if (firsts_ == 0) return;
  // Each pass asks for what the next one reads: the first place of each key, the held record it
  // leads to, that record's key text and the record itself, then the record's hash text.
  DiffKeyPlace::Prefetch(table_, keys);
  for (const DiffKey& key : keys) {
    const std::int64_t held = DiffKeyPlace::LikelyEntry(table_, key.Hash);
    if (held >= 0) __builtin_prefetch(&order_[static_cast<std::size_t>(held)]);
  }
  for (const DiffKey& key : keys) {
    const std::int64_t held = DiffKeyPlace::LikelyEntry(table_, key.Hash);
    if (held < 0) continue;
    const Held& found = order_[static_cast<std::size_t>(held)];
    DiffKeyPlace::PrefetchText(found.Key);
    const DiffFile& file = runs_[found.Run][found.At];
    __builtin_prefetch(&file.ContentHash);
    __builtin_prefetch(&file.Kind);
  }
  for (const DiffKey& key : keys) {
    const std::int64_t held = DiffKeyPlace::LikelyEntry(table_, key.Hash);
    if (held < 0) continue;
    const Held& found = order_[static_cast<std::size_t>(held)];
    const DiffFile& file = runs_[found.Run][found.At];
    if (file.ContentHash) DiffKeyPlace::PrefetchText(*file.ContentHash);
  }
}

bool DiffHeldLeft::TryMatch(const DiffKey& key, const DiffRightEntry& entry) {
  if (firsts_ == 0) return false;
  const DiffKeyPlace& place = table_[PlaceOf(key)];
  if (place.EntryPlusOne == 0) return false;
  Match(order_[place.EntryPlusOne - 1], entry);
  return true;
}

void DiffHeldLeft::Match(Held& held, const DiffRightEntry& entry) const {
  const DiffFile& file = runs_[held.Run][held.At];
  held.Matched = true;
  held.SameContent = DiffService::IsSameContent(file, entry);
  held.MtimeChanged = DiffService::IsMtimeChanged(file, entry);
}

void DiffHeldLeft::VisitAll(DiffReadAhead& left, const Visit& visit) {
  // Each run goes back as soon as its records are visited, so the reader frees it while the
  // later ones are visited.
  std::size_t givenBack = 0;
  for (const Held& held : order_) {
    while (givenBack < held.Run) left.GiveBack(std::move(runs_[givenBack++]));
    visit(runs_[held.Run][held.At], held.Matched, held.Matched && held.SameContent,
          held.Matched && held.SameContent && held.MtimeChanged);
  }
  while (givenBack < runs_.size()) left.GiveBack(std::move(runs_[givenBack++]));
  table_.clear();
  firsts_ = 0;
  records_ = 0;
  order_.clear();
  foldedKeys_.clear();
  runs_.clear();
}

}  // namespace kovra
