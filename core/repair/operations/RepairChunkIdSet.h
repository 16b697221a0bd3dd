#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kovra {

// Chunk ids (hexadecimal text) compared ignoring letter case, so an id typed or stored in lower
// case still matches the upper-case names the stores use. A value; not thread-safe.
class RepairChunkIdSet {
 public:
  // True when the id was not in the set yet.
  bool Insert(std::string_view chunkId);
  bool Contains(std::string_view chunkId) const;
  std::size_t Size() const noexcept { return ids_.size(); }

 private:
  std::unordered_set<std::string> ids_;  // upper case
};

}  // namespace kovra
