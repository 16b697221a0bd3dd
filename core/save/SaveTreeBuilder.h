#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/IIncrementalHasher.h"
#include "core/save/CompletedFile.h"

namespace kovra {

// Builds one KTREE payload per directory of a save, bottom-up, while the save runs. The walk's
// producer thread reports directories entered, listed and left, files discovered and links
// listed; worker threads report files completed. A directory is encoded and hashed as soon as it
// was left and everything below it is known, on whichever thread delivered the last piece, and is
// announced exactly once through the TreeFinalized handler (called with no lock held; what it
// throws reaches the caller of the event that finalized the directory). Paths are logical:
// "/"-separated, relative to the walk root, "" for the root.
//
// Memory follows the open directories: once a directory's payload is built its entries are
// released, and a finished directory's node is dropped when its parent is finished. All public
// operations are thread-safe. Paths more than kMaxDepth levels deep are refused with
// InvalidOperationError, so no directory is ever silently left out of its parent.
class SaveTreeBuilder {
 public:
  static constexpr int kMaxDepth = 1024;

  // A finished directory's payload: in memory, or in a spool file that the handler takes over.
  struct TreePayloadRef {
    bool IsExternal = false;
    std::vector<std::uint8_t> InlinePayload;
    std::string SpoolFilePath;
  };

  using HasherFactory = std::function<std::unique_ptr<IIncrementalHasher>()>;
  using TreeFinalizedHandler =
      std::function<void(const std::string& directoryPath, const std::string& treeHash,
                         std::int32_t entryCount, TreePayloadRef payload)>;

  // Payloads above `spillThresholdBytes` go to tempRoot/tree_payload_spool. Throws
  // ArgumentNullError ("hasherFactory", "tempRoot").
  SaveTreeBuilder(HasherFactory hasherFactory, bool caseSensitive, std::string tempRoot,
                  std::int64_t spillThresholdBytes);
  SaveTreeBuilder(const SaveTreeBuilder&) = delete;
  SaveTreeBuilder& operator=(const SaveTreeBuilder&) = delete;

  // Set once, before the first event.
  void SetTreeFinalizedHandler(TreeFinalizedHandler handler);

  void OnDirectoryEnter(std::string_view directoryPath);
  void OnDirectoryListed(std::string_view directoryPath);
  void OnSymlinkListed(std::string_view path, std::string_view linkKind,
                       std::string_view linkTarget);
  // Files the walk found, each folder's consecutive ones counted into it under one lock.
  void OnFilesDiscovered(std::span<const std::string_view> paths);
  // Consecutive files of one folder are entered under one lock, and the folder is then finished
  // if it is ready.
  void OnFilesCompleted(std::span<const CompletedFile> files);
  // A discovered file that will not be completed (it vanished): its folder no longer waits for it.
  void OnFileVanished(std::string_view path);
  // A listed folder whose contents will never come (it vanished): it is left out of its parent.
  void OnDirectoryVanished(std::string_view directoryPath);
  // Closes the directory and finishes it and its ancestors as far as they are ready. May be
  // called again for an already closed directory (the root is closed by the walk and once more
  // by the save after every worker ended).
  void OnDirectoryExit(std::string_view directoryPath);

  // The finished directory's hash, or false when the directory is unknown or not finished.
  bool TryGetTreeHash(std::string_view directoryPath, std::string& treeHash) const;

  // Splits at the last "/": ("a/b", "c") for "a/b/c", ("", "c") for "c".
  static std::pair<std::string_view, std::string_view> SplitParentAndName(std::string_view path);

 private:
  struct Entry {
    std::uint8_t Kind = 0;
    std::string Name;
    std::string A;
    std::string B;
    std::int64_t I1 = 0;
    std::int64_t I2 = 0;
  };
  struct DirChild {
    std::string Name;
    std::string LogicalPath;
    std::string TreeHash;
  };
  struct DirNode {
    explicit DirNode(std::string path) : Path(std::move(path)) {}
    const std::string Path;
    // Set once the node and all its ancestors are linked to their parents, so the many files of
    // one folder link its chain once.
    std::atomic<bool> ChainLinked{false};
    std::mutex Lock;
    std::string TreeHash;
    std::vector<Entry> Files;
    std::vector<Entry> Symlinks;
    std::vector<DirChild> DirChildren;
    std::unordered_map<std::string, std::size_t> DirChildIndex;
    std::int32_t PendingFiles = 0;
    bool EnumerationClosed = false;
  };
  struct BuiltPayload {
    std::string TreeHash;
    std::int32_t EntryCount = 0;
    TreePayloadRef Payload;
  };

  std::shared_ptr<DirNode> GetOrCreateNode(std::string_view path);
  std::shared_ptr<DirNode> FindNode(std::string_view path) const;
  void EnsureDepthAllowed(std::string_view path) const;
  // Calls `each(parentPath, begin, end)` for each run of consecutive `items` whose paths
  // (`pathOf(item)`) share their parent folder.
  template <class Item, class PathOf, class Each>
  static void ForEachFolderRun(std::span<const Item> items, PathOf pathOf, Each each);
  void LinkAncestorChain(std::string_view directoryPath);
  static void LinkChild(DirNode& parent, std::string_view childPath, std::string_view childName);
  void TryFinalizeUpwards(std::string directoryPath);
  bool TryFinalizeNode(const std::shared_ptr<DirNode>& node);
  BuiltPayload BuildPayloadAndHash(std::vector<Entry> entries);
  int CompareEntryNames(std::string_view x, std::string_view y) const;
  void ReleaseChildren(const std::vector<std::string>& childPaths);

  // Paths are looked up as string views, without building a string per event.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const noexcept {
      return std::hash<std::string_view>{}(path);
    }
  };
  using NodeMap =
      std::unordered_map<std::string, std::shared_ptr<DirNode>, PathHash, std::equal_to<>>;
  // The node map is split by path hash so the walk and the workers rarely meet on one lock.
  struct NodeShard {
    mutable std::mutex Lock;
    NodeMap Nodes;
  };
  static constexpr std::size_t kNodeShards = 64;
  NodeShard& ShardFor(std::string_view path) const;

  const HasherFactory hasherFactory_;
  const bool caseSensitive_;
  const std::string spoolDirectory_;
  const std::int64_t spillThresholdBytes_;
  TreeFinalizedHandler treeFinalized_;
  mutable std::array<NodeShard, kNodeShards> shards_;
};

}  // namespace kovra
