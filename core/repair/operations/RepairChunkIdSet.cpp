#include "core/repair/operations/RepairChunkIdSet.h"

#include "core/common/AsciiText.h"

namespace kovra {

bool RepairChunkIdSet::Insert(std::string_view chunkId) {
  return ids_.insert(AsciiText::ToUpper(chunkId)).second;
}

bool RepairChunkIdSet::Contains(std::string_view chunkId) const {
  return ids_.contains(AsciiText::ToUpper(chunkId));
}

}  // namespace kovra
