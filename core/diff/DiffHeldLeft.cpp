/*
 * Matches left and right records whichever side arrives first. Hold indexes a run of left records
 * by path key and takes from the right index what is already waiting there; TryMatch later looks
 * up right records in the same table. Both end in Match, which stores the outcome in order_, and
 * VisitAll reports those outcomes in left order before it empties everything.
 */
#include "core/diff/DiffHeldLeft.h"

#include <algorithm>
#include <utility>

#include "core/common/SimpleCaseFolding.h"
#include "core/diff/DiffKeyPlace.h"
#include "core/diff/DiffService.h"

namespace kovra {
namespace {

// A power of two, because lookups mask the hash with the table size minus one. A first run of 3000
// distinct paths needs 6000 places to stay half full, so Hold grows the table to 4096 and then to
// 8192.
constexpr std::size_t kFirstPlaces = 4096;

}  // namespace

DiffHeldLeft::DiffHeldLeft(bool ignoreCase, const DiffPathUtil::PrefixFilter& filter)
    : ignoreCase_(ignoreCase), filter_(filter) {}

// The folded text goes into a deque because appending there never moves earlier strings, so the
// views already kept as keys stay valid.
std::string_view DiffHeldLeft::KeyFor(std::string_view path) {
  if (!ignoreCase_) return path;
  return foldedKeys_.emplace_back(SimpleCaseFolding::ToSimpleUpper(path));
}

// Needs a table that has been grown at least once: Hold grows it first, and TryMatch returns early
// while firsts_ is 0.
std::size_t DiffHeldLeft::PlaceOf(const DiffKey& key) const {
  return DiffKeyPlace::Find(table_, key.Hash,
                            [&](std::size_t held) { return order_[held].Key == key.Text; });
}

void DiffHeldLeft::Hold(DiffLeftRun run, InsertionOrderedRightIndex& right) {
  const auto runIndex = static_cast<std::uint32_t>(runs_.size());
  const DiffLeftRun& records = runs_.emplace_back(std::move(run));
  records_ += records.size();
  runKeys_.clear();
  runAts_.clear();
  for (std::size_t at = 0; at < records.size(); ++at) {
    const std::string_view path = records.PathAt(at);
    if (!filter_.IsMatch(path)) continue;
    const std::string_view key = KeyFor(path);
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
    // Pushed before the duplicate test, so a repeated path is still visited in its turn, as
    // unmatched.
    order_.push_back(Held{key.Text, runIndex, runAts_[i]});
    // A later record of a path never matches: the first one took whatever the right side has.
    if (place.EntryPlusOne != 0) continue;
    // The size after the push is the record's index plus one: the first record stores 1, which
    // leaves 0 to mean an empty place.
    place = DiffKeyPlace{static_cast<std::uint32_t>(order_.size()), key.Hash};
    ++firsts_;
    if (const DiffRightEntry* entry = right.TryTake(key)) Match(order_.back(), *entry);
  }
}

void DiffHeldLeft::Prefetch(std::span<const DiffKey> keys) const {
  // Before the first key the table may have no places at all, and LikelyEntry must not be given an
  // empty one.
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
    runs_[found.Run].Prefetch(found.At);
  }
  for (const DiffKey& key : keys) {
    const std::int64_t held = DiffKeyPlace::LikelyEntry(table_, key.Hash);
    if (held < 0) continue;
    const Held& found = order_[static_cast<std::size_t>(held)];
    const DiffLeftRecord file = runs_[found.Run][found.At];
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

// Overwrites all three flags, so the last right record of a path decides. Both comparisons are
// stored as they come out; VisitAll reports a changed time only together with equal content.
void DiffHeldLeft::Match(Held& held, const DiffRightEntry& entry) const {
  const DiffLeftRecord file = runs_[held.Run][held.At];
  held.Matched = true;
  held.SameContent = DiffService::IsSameContent(file, entry);
  held.MtimeChanged = DiffService::IsMtimeChanged(file, entry);
}

void DiffHeldLeft::VisitAll(DiffReadAhead& left, const Visit& visit) {
  for (const Held& held : order_) {
    visit(runs_[held.Run].PathAt(held.At), held.Matched, held.Matched && held.SameContent,
          held.Matched && held.SameContent && held.MtimeChanged);
  }
  // Runs go back only after the last visit, since the visited paths are views into them.
  for (DiffLeftRun& run : runs_) left.GiveBack(std::move(run));
  // With firsts_ at 0 again, TryMatch and Prefetch return at once, and the next Hold starts a new
  // table.
  table_.clear();
  firsts_ = 0;
  records_ = 0;
  order_.clear();
  foldedKeys_.clear();
  runs_.clear();
}

}  // namespace kovra
