#pragma once

#include <string>
#include <string_view>

namespace kovra {

// The listing rule a snapshot's trees keep, which every walk that hands their entries on to be
// written out or judged holds each tree to: names strictly ascending in the snapshot's own order
// (TreePayloadCodec::CompareNames), so no name comes twice, and no ".kovra" in the root tree,
// where it would name the repository folder (ignoring ASCII case in a case-insensitive snapshot).
// Every save and fuse writes its trees so; a tree that breaks the rule is damaged or crafted, and
// a walk that went on would write two entries to one path or an entry into the repository.
// The decoders do not judge it; walks that only collect what is reachable (gc) need not.
// One walk, one thread.
class TreeListingRule {
 public:
  explicit TreeListingRule(bool caseSensitive) : caseSensitive_(caseSensitive) {}

  // Starts the tree `treeHash`, whose entries' paths are `prefix` and their names: "" for the
  // root, else the folder's path followed by "/".
  void BeginTree(std::string_view treeHash, std::string_view prefix);
  // Admits the next entry's name of the current tree. InvalidDataError naming the entry's path
  // and the tree when the name comes twice, out of order or is ".kovra" at the root.
  void Admit(std::string_view name);

 private:
  bool caseSensitive_;
  std::string treeHash_;
  std::string prefix_;
  std::string previous_;
  bool first_ = true;
};

}  // namespace kovra
