#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cas/manifestdb/TreeStats.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {

class IIncrementalHasher;
class SqliteConnection;
class SqliteTransaction;
class ZstdTreeObjectStore;

// Merges two snapshot trees into one, the left side winning every name conflict whatever the
// kinds of the two entries; two directories of one name are merged recursively. It reads tree
// payloads from manifest.db (or the tree store for payloads kept there) and inserts the merged
// directories that equal neither side as new `trees` rows, inside the caller's open write
// transaction; file contents are never read. Identical subtrees are shared by hash and cost only
// their totals, each pair of trees is merged once per merger, and merged payloads larger than
// 4 MiB are spooled under <tempRoot>/tree_payload_spool and moved into the tree store.
//
// One merger serves one fuse on the caller's thread; the connection, transaction, hasher and
// tree store are the caller's and must outlive it. Tree files it creates stay on disk when the
// transaction commits; when it does not, the caller calls CleanupNewExternalTreeFilesBestEffort.
//
// Failures: InvalidDataError for trees that do not hold what their snapshots record (see
// RequireRecordedCounts); InvalidOperationError for a tree without a row, a payload that does not decode, or
// nesting deeper than kMaxDepth; OperationCanceledError when `stop` is requested; errors of the
// tree store and of SQLite pass through unchanged.
class TreeFuseMerger {
 public:
  static constexpr int kMaxDepth = 4096;
  static constexpr std::int64_t kSpillThreshold = 4194304;

  struct FuseResult {
    std::string TreeHash;
    TreeStats Stats;
  };

  struct PairKey {
    std::string Left;
    std::string Right;
    bool operator==(const PairKey&) const = default;
  };

  // ArgumentNullError naming "conn", "tx", "hasher" or "treeStore" for a null pointer and
  // "tempRoot" for a blank temp root.
  TreeFuseMerger(SqliteConnection* conn, SqliteTransaction* tx, bool caseSensitive,
                 IIncrementalHasher* hasher, ZstdTreeObjectStore* treeStore, std::string tempRoot,
                 std::stop_token stop = {});
  ~TreeFuseMerger();
  TreeFuseMerger(const TreeFuseMerger&) = delete;
  TreeFuseMerger& operator=(const TreeFuseMerger&) = delete;

  // The merged root. ArgumentNullError naming "leftRootTreeHash" or "rightRootTreeHash" for a
  // blank hash.
  FuseResult FuseRootTrees(std::string_view leftRootTreeHash, std::string_view rightRootTreeHash);

  // Totals the trees under `rootTreeHash`, the root of snapshot `snapshotId`, and requires them
  // to be the counts its row records (`recorded`): InvalidDataError naming the root as soon as
  // any tree under it holds more than those counts, and naming the snapshot when the totals
  // differ. So a row that does not describe its trees, or trees that share subtrees over and
  // over, end as damage before anything is merged. Each distinct tree is read once; the totals
  // serve the merge after it.
  void RequireRecordedCounts(std::string_view snapshotId, const std::string& rootTreeHash,
                             const TreeStats& recorded);

  // Deletes every tree file this merger created that still exists; failures are ignored file
  // by file. Only for a fuse whose transaction will not commit.
  void CleanupNewExternalTreeFilesBestEffort() noexcept;

  // Releases the prepared statements; later merges fail. The destructor does it too.
  void Dispose() noexcept;

 private:
  struct PairKeyHash {
    std::size_t operator()(const PairKey& key) const noexcept;
  };

  FuseResult FuseTrees(const std::string& left, const std::string& right, int depth);
  TreeStats GetTreeStats(const std::string& treeHash, int depth);
  std::vector<std::uint8_t> ReadTreePayloadOrThrow(const std::string& treeHash);
  // Adds what `entry` contributes to totals; a directory brings its whole subtree.
  void AddEntryStats(const TreePayloadCodec::TreeEntry& entry, int depth, TreeStats& stats);
  // The KTREE payload of `entries` (already in payload order) through a spillable writer;
  // returns the hash and, when it spilled, the spool file (the caller deletes it).
  std::string EncodePayloadSortedSpillable(std::span<const TreePayloadCodec::TreeEntry> entries,
                                           std::vector<std::uint8_t>& inlinePayload,
                                           std::optional<std::string>& spoolFile);
  void InsertTreeIfNeeded(const std::string& treeHash, std::int32_t entryCount,
                          std::span<const std::uint8_t> inlinePayload,
                          const std::optional<std::string>& spoolFile);
  static void EnsureDepth(int depth);

  SqliteConnection* conn_;
  bool caseSensitive_;
  IIncrementalHasher* hasher_;
  ZstdTreeObjectStore* treeStore_;
  std::string spoolDir_;
  std::stop_token stop_;
  std::optional<SqliteStatement> selectPayload_;
  std::optional<SqliteStatement> insertTree_;
  // While RequireRecordedCounts runs: the counts no tree under that root may pass, and the root.
  std::optional<TreeStats> statsLimits_;
  std::string statsLimitsRoot_;
  std::unordered_map<std::string, TreeStats> statsCache_;
  std::unordered_map<PairKey, FuseResult, PairKeyHash> memo_;
  std::set<std::string> inserted_;
  std::set<std::string> createdFiles_;
};

}  // namespace kovra
