#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kovra {

// Keeps the tree hashes on the path from a walk's root to the directory being read, so a
// damaged repository whose tree contains itself fails the walk instead of looping for ever. For
// depth-first walks over an explicit stack: each stack item remembers its depth (root 0), and
// Enter is called with it when the item is popped. One walk, one thread.
class TreeCycleGuard {
 public:
  // Makes `treeHash` the tree at `depth` below the root, forgetting deeper trees of the previous
  // path. InvalidDataError naming the hash and `path` when the tree is one of its own ancestors.
  void Enter(std::size_t depth, std::string_view treeHash, std::string_view path);

 private:
  std::vector<std::string> path_;
  std::unordered_set<std::string> onPath_;
};

}  // namespace kovra
