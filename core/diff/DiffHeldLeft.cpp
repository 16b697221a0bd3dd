#include "core/diff/DiffHeldLeft.h"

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

std::size_t DiffHeldLeft::PlaceOf(std::string_view key, std::uint32_t hash) const {
  return DiffKeyPlace::Find(table_, hash,
                            [&](std::size_t held) { return order_[held].Key == key; });
}

void DiffHeldLeft::Hold(std::vector<DiffFile> run, InsertionOrderedRightIndex& right) {
  const auto runIndex = static_cast<std::uint32_t>(runs_.size());
  const std::vector<DiffFile>& records = runs_.emplace_back(std::move(run));
  records_ += records.size();
  for (std::size_t at = 0; at < records.size(); ++at) {
    const DiffFile& file = records[at];
    if (!filter_.IsMatch(file.Path)) continue;
    if ((firsts_ + 1) * 2 > table_.size()) DiffKeyPlace::Grow(table_, kFirstPlaces);
    const std::string_view key = KeyFor(file.Path);
    const std::uint32_t hash = DiffKeyPlace::HashOf(key);
    DiffKeyPlace& place = table_[PlaceOf(key, hash)];
    order_.push_back(Held{key, runIndex, static_cast<std::uint32_t>(at)});
    // A later record of a path never matches: the first one took whatever the right side has.
    if (place.EntryPlusOne != 0) continue;
    place = DiffKeyPlace{static_cast<std::uint32_t>(order_.size()), hash};
    ++firsts_;
    if (const DiffRightEntry* entry = right.TryTake(file.Path)) Match(order_.back(), *entry);
  }
}

bool DiffHeldLeft::TryMatch(std::string_view path, const DiffRightEntry& entry) {
  if (firsts_ == 0) return false;
  std::string_view key = path;
  if (ignoreCase_) {
    folded_ = SimpleCaseFolding::ToSimpleUpper(path);
    key = folded_;
  }
  const DiffKeyPlace& place = table_[PlaceOf(key, DiffKeyPlace::HashOf(key))];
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
