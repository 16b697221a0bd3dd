#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cas/manifestdb/TreeStats.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {

class ManifestDbReader;

// Looks single paths up in one snapshot's trees and totals what lies under a tree, for a scoped
// save that replaces only some paths of its base snapshot. Every decoded listing and every
// requested total is kept for the navigator's life, so each payload is read and decoded once.
//
// Paths are logical paths the caller has cleaned; names compare exactly when case-sensitive,
// else ignoring ASCII case. The reader is not owned and must outlive the navigator. Operations
// may run concurrently (the caches are locked). Failures: ArgumentNullError for a blank root
// hash; InvalidOperationError "Failed to decode tree payload. tree_hash='<hash>'" for a payload
// that does not decode; InvalidDataError when a tree contains itself; OperationCanceledError;
// reader failures pass through.
class ManifestTreeNavigator {
 public:
  using Entries = std::shared_ptr<const std::vector<TreePayloadCodec::TreeEntry>>;

  // ArgumentNullError naming "reader" when `reader` is null.
  ManifestTreeNavigator(ManifestDbReader* reader, bool caseSensitive);

  // The entry at `logicalPath` below the root tree, of any kind; none when a segment is missing
  // or names something other than a directory on the way.
  std::optional<TreePayloadCodec::TreeEntry> TryGetEntry(std::string_view rootTreeHash,
                                                         std::string_view logicalPath,
                                                         std::stop_token stop = {});
  // The tree hash of the directory at `directoryPath`; the root's for "" or a path of slashes.
  std::optional<std::string> TryResolveDirectoryTreeHash(std::string_view rootTreeHash,
                                                         std::string_view directoryPath,
                                                         std::stop_token stop = {});
  // Everything below the tree (not the tree's own directory); a subtree met at several places
  // counts at each. All zero for a blank hash. With `maxCounts` (what the snapshot's row records:
  // no part of a snapshot holds more), InvalidDataError naming `treeHash` once more entries of a
  // kind are met, so subtrees shared over and over cannot expand without end.
  TreeStats ComputeStatsUnderTree(std::string_view treeHash, std::stop_token stop = {},
                                  std::optional<TreeStats> maxCounts = std::nullopt);
  // The decoded entries of one tree in payload order; a tree without a payload is empty.
  Entries LoadEntries(const std::string& treeHash, std::stop_token stop = {});

  // Splits at the last "/": ("a/b", "c") for "a/b/c", ("", "c") for "c" and "/c".
  static std::pair<std::string, std::string> SplitParentAndName(std::string_view path);

 private:
  bool NamesEqual(std::string_view a, std::string_view b) const;

  ManifestDbReader* reader_;
  bool caseSensitive_;
  std::mutex mutex_;  // guards both caches
  std::unordered_map<std::string, Entries> entries_;
  std::unordered_map<std::string, TreeStats> stats_;
};

}  // namespace kovra
