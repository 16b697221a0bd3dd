#pragma once

#include <cstdint>

namespace kovra {

// Totals of what lies under a tree. A scoped save turns the base snapshot's totals into the new
// snapshot's by subtracting the replaced subtrees and adding their replacements; neither
// operation checks for overflow or negative results.
struct TreeStats {
  std::int64_t Files = 0;
  std::int64_t Dirs = 0;
  std::int64_t Symlinks = 0;
  std::int64_t Bytes = 0;

  TreeStats Add(const TreeStats& other) const {
    return {Files + other.Files, Dirs + other.Dirs, Symlinks + other.Symlinks, Bytes + other.Bytes};
  }
  TreeStats Sub(const TreeStats& other) const {
    return {Files - other.Files, Dirs - other.Dirs, Symlinks - other.Symlinks, Bytes - other.Bytes};
  }
  bool operator==(const TreeStats&) const = default;
};

}  // namespace kovra
