#include "core/diff/InsertionOrderedRightIndex.h"

#include "core/common/SimpleCaseFolding.h"

namespace kovra {

void InsertionOrderedRightIndex::Set(std::string path, DiffRightEntry entry) {
  std::string folded = ignoreCase_ ? SimpleCaseFolding::ToSimpleUpper(path) : std::string();
  const std::string_view key = ignoreCase_ ? std::string_view(folded) : std::string_view(path);
  if (const auto found = keys_.find(key); found != keys_.end()) {
    SlotAt(found->second).Entry = std::move(entry);
    return;
  }
  if (slotCount_ % kSlotsPerBlock == 0) blocks_.emplace_back().reserve(kSlotsPerBlock);
  Slot& slot = blocks_.back().emplace_back(
      Slot{std::move(path), std::move(folded), std::move(entry), true});
  keys_.emplace(ignoreCase_ ? std::string_view(slot.FoldedPath) : std::string_view(slot.Path),
                slotCount_++);
}

std::optional<DiffRightEntry> InsertionOrderedRightIndex::TryTake(std::string_view path) {
  std::string folded;
  if (ignoreCase_) folded = SimpleCaseFolding::ToSimpleUpper(path);
  const auto found = keys_.find(ignoreCase_ ? std::string_view(folded) : path);
  if (found == keys_.end()) return std::nullopt;
  Slot& slot = SlotAt(found->second);
  keys_.erase(found);
  slot.Present = false;
  std::optional<DiffRightEntry> entry(std::move(slot.Entry));
  // The path stays for its place; its strings are no longer needed.
  slot.Entry = {};
  return entry;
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
  keys_.clear();
  blocks_.clear();
  slotCount_ = 0;
}

}  // namespace kovra
