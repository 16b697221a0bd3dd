#include "core/cas/manifestdb/TreeFuseMerger.h"

#include <fmt/format.h>
#include <unistd.h>

#include "core/cas/SpillableTreePayloadWriter.h"
#include "core/cas/TreePayloadHashCheck.h"
#include "core/cas/ZstdTreeObjectStore.h"
#include "core/cas/manifestdb/TreeEntryBudget.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/IIncrementalHasher.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {
namespace {

using TreeEntry = TreePayloadCodec::TreeEntry;

// Reads one payload's entries one at a time, so a merge holds only the two current entries of
// each side besides the merged list. A payload that is not KTREE version 1, or whose entries end
// before the stated count, is reported with the tree's hash.
class EntryCursor {
 public:
  EntryCursor(std::span<const std::uint8_t> payload, const std::string& treeHash)
      : entries_(payload), treeHash_(treeHash) {
    if (!entries_.IsValid()) ThrowInvalid();
    Advance();
  }

  bool HasCurrent() const noexcept { return hasCurrent_; }
  const TreeEntry& Current() const noexcept { return current_; }
  TreeEntry& Current() noexcept { return current_; }

  void Advance() {
    hasCurrent_ = entries_.MoveNext(current_);
    if (!hasCurrent_ && entries_.HasFailed()) ThrowInvalid();
  }

 private:
  [[noreturn]] void ThrowInvalid() const {
    throw InvalidOperationError(fmt::format("Invalid tree payload: tree_hash={}", treeHash_));
  }

  TreePayloadCodec::TreeEntryEnumerator entries_;
  const std::string& treeHash_;
  TreeEntry current_;
  bool hasCurrent_ = false;
};

std::uint32_t EntryCountOrThrow(std::span<const std::uint8_t> payload) {
  const auto count = TreePayloadCodec::TryGetEntryCount(payload);
  if (!count) throw InvalidOperationError("Invalid KTREE payload (cannot read entry_count).");
  return *count;
}

}  // namespace

std::size_t TreeFuseMerger::PairKeyHash::operator()(const PairKey& key) const noexcept {
  const std::size_t left = std::hash<std::string>()(key.Left);
  return left ^ (std::hash<std::string>()(key.Right) + 0x9e3779b97f4a7c15ULL + (left << 6) +
                 (left >> 2));
}

TreeFuseMerger::TreeFuseMerger(SqliteConnection* conn, SqliteTransaction* tx, bool caseSensitive,
                               IIncrementalHasher* hasher, ZstdTreeObjectStore* treeStore,
                               std::string tempRoot, std::stop_token stop)
    : conn_(conn),
      caseSensitive_(caseSensitive),
      hasher_(hasher),
      treeStore_(treeStore),
      stop_(std::move(stop)) {
  if (conn == nullptr) throw ArgumentNullError("The connection must not be null.", "conn");
  if (tx == nullptr) throw ArgumentNullError("The transaction must not be null.", "tx");
  if (hasher == nullptr) throw ArgumentNullError("The hasher must not be null.", "hasher");
  if (treeStore == nullptr) {
    throw ArgumentNullError("The tree store must not be null.", "treeStore");
  }
  if (AsciiText::IsBlank(tempRoot)) {
    throw ArgumentNullError("The temp root must not be blank.", "tempRoot");
  }
  spoolDir_ = KovraPaths::Combine(tempRoot, "tree_payload_spool");
  // Every statement runs on the caller's transaction, so the whole fuse commits or rolls back
  // as one.
  selectPayload_.emplace(conn_->Prepare("SELECT payload FROM trees WHERE tree_hash = $h LIMIT 1;"));
  insertTree_.emplace(conn_->Prepare(
      "INSERT OR IGNORE INTO trees(tree_hash,entry_count,payload) VALUES($h,$c,$p);"));
}

TreeFuseMerger::~TreeFuseMerger() { Dispose(); }

void TreeFuseMerger::Dispose() noexcept {
  selectPayload_.reset();
  insertTree_.reset();
}

TreeFuseMerger::FuseResult TreeFuseMerger::FuseRootTrees(std::string_view leftRootTreeHash,
                                                         std::string_view rightRootTreeHash) {
  if (AsciiText::IsBlank(leftRootTreeHash)) {
    throw ArgumentNullError("The left root tree hash must not be blank.", "leftRootTreeHash");
  }
  if (AsciiText::IsBlank(rightRootTreeHash)) {
    throw ArgumentNullError("The right root tree hash must not be blank.", "rightRootTreeHash");
  }
  return FuseTrees(std::string(leftRootTreeHash), std::string(rightRootTreeHash), 0);
}

void TreeFuseMerger::RequireRecordedCounts(std::string_view snapshotId,
                                           const std::string& rootTreeHash,
                                           const TreeStats& recorded) {
  statsLimits_ = recorded;
  statsLimitsRoot_ = rootTreeHash;
  TreeStats found;
  try {
    found = GetTreeStats(rootTreeHash, 0);
  } catch (...) {
    statsLimits_.reset();
    throw;
  }
  statsLimits_.reset();
  TreeEntryBudget::RequireAsRecorded(snapshotId, rootTreeHash, recorded, found);
}

void TreeFuseMerger::CleanupNewExternalTreeFilesBestEffort() noexcept {
  for (const std::string& path : createdFiles_) {
    // A file that is already gone or cannot be removed is left to garbage collection.
    ::unlink(path.c_str());
  }
}

void TreeFuseMerger::EnsureDepth(int depth) {
  if (depth > kMaxDepth) {
    throw InvalidOperationError(fmt::format("Tree depth exceeded safety limit ({}).", kMaxDepth));
  }
}

TreeFuseMerger::FuseResult TreeFuseMerger::FuseTrees(const std::string& left,
                                                     const std::string& right, int depth) {
  EnsureDepth(depth);
  ThrowIfCancellationRequested(stop_);
  if (left == right) return {left, GetTreeStats(left, depth + 1)};
  PairKey key{left, right};
  if (const auto found = memo_.find(key); found != memo_.end()) return found->second;

  const std::vector<std::uint8_t> leftPayload = ReadTreePayloadOrThrow(left);
  const std::vector<std::uint8_t> rightPayload = ReadTreePayloadOrThrow(right);
  const std::uint32_t leftCount = EntryCountOrThrow(leftPayload);
  const std::uint32_t rightCount = EntryCountOrThrow(rightPayload);
  EntryCursor leftEntries(leftPayload, left);
  EntryCursor rightEntries(rightPayload, right);

  std::vector<TreeEntry> merged;
  merged.reserve(static_cast<std::size_t>(leftCount) + rightCount);
  TreeStats stats;
  while (leftEntries.HasCurrent() || rightEntries.HasCurrent()) {
    int order = 0;
    if (!rightEntries.HasCurrent()) {
      order = -1;
    } else if (!leftEntries.HasCurrent()) {
      order = 1;
    } else {
      order = TreePayloadCodec::CompareNames(leftEntries.Current().Name,
                                             rightEntries.Current().Name, caseSensitive_);
    }
    if (order < 0) {
      AddEntryStats(leftEntries.Current(), depth + 1, stats);
      merged.push_back(std::move(leftEntries.Current()));
      leftEntries.Advance();
    } else if (order > 0) {
      AddEntryStats(rightEntries.Current(), depth + 1, stats);
      merged.push_back(std::move(rightEntries.Current()));
      rightEntries.Advance();
    } else {
      TreeEntry& winner = leftEntries.Current();
      if (winner.Kind == TreePayloadCodec::kKindDirectory &&
          rightEntries.Current().Kind == TreePayloadCodec::kKindDirectory) {
        FuseResult child = FuseTrees(winner.A, rightEntries.Current().A, depth + 1);
        stats.Dirs += 1;
        stats = stats.Add(child.Stats);
        winner.A = std::move(child.TreeHash);
      } else {
        // Left wins across kinds: the right entry and everything below it are dropped.
        AddEntryStats(winner, depth + 1, stats);
      }
      merged.push_back(std::move(winner));
      leftEntries.Advance();
      rightEntries.Advance();
    }
  }

  std::vector<std::uint8_t> inlinePayload;
  std::optional<std::string> spoolFile;
  const std::string hash = EncodePayloadSortedSpillable(merged, inlinePayload, spoolFile);
  try {
    if (hash != left && hash != right) {
      InsertTreeIfNeeded(hash, static_cast<std::int32_t>(merged.size()), inlinePayload, spoolFile);
    }
  } catch (...) {
    if (spoolFile) ::unlink(spoolFile->c_str());
    throw;
  }
  if (spoolFile) ::unlink(spoolFile->c_str());

  FuseResult result{hash, stats};
  memo_.emplace(std::move(key), result);
  return result;
}

void TreeFuseMerger::AddEntryStats(const TreeEntry& entry, int depth, TreeStats& stats) {
  switch (entry.Kind) {
    case TreePayloadCodec::kKindFile:
      stats.Files += 1;
      stats.Bytes += entry.I1;
      break;
    case TreePayloadCodec::kKindSymlink:
      stats.Symlinks += 1;
      break;
    case TreePayloadCodec::kKindDirectory:
      stats.Dirs += 1;
      stats = stats.Add(GetTreeStats(entry.A, depth));
      break;
    default:
      break;
  }
}

TreeStats TreeFuseMerger::GetTreeStats(const std::string& treeHash, int depth) {
  EnsureDepth(depth);
  if (const auto found = statsCache_.find(treeHash); found != statsCache_.end()) {
    return found->second;
  }
  ThrowIfCancellationRequested(stop_);
  const std::vector<std::uint8_t> payload = ReadTreePayloadOrThrow(treeHash);
  EntryCountOrThrow(payload);
  EntryCursor entries(payload, treeHash);
  TreeStats stats;
  for (; entries.HasCurrent(); entries.Advance()) {
    AddEntryStats(entries.Current(), depth + 1, stats);
    // Checked at every entry, so totals of shared subtrees stop long before they could overflow.
    if (statsLimits_) TreeEntryBudget::RequireWithin(stats, *statsLimits_, statsLimitsRoot_);
  }
  statsCache_.emplace(treeHash, stats);
  return stats;
}

std::vector<std::uint8_t> TreeFuseMerger::ReadTreePayloadOrThrow(const std::string& treeHash) {
  if (!selectPayload_) throw ObjectDisposedError("Cannot access a disposed object 'TreeFuseMerger'.");
  SqliteStatement& query = *selectPayload_;
  query.Reset();
  query.Bind(query.ParameterIndex("$h"), treeHash);
  if (!query.Step()) {
    query.Reset();
    throw InvalidOperationError(fmt::format("Tree not found in manifest.db. tree_hash={}", treeHash));
  }
  const auto blob = query.GetBlob(0);
  std::vector<std::uint8_t> payload(blob.begin(), blob.end());
  query.Reset();
  // An empty row payload means the payload was too large for the row and lives in the tree store.
  if (payload.empty()) return treeStore_->LoadTree(treeHash, stop_);
  TreePayloadHashCheck::Require(treeHash, payload, "manifest.db");
  return payload;
}

std::string TreeFuseMerger::EncodePayloadSortedSpillable(std::span<const TreeEntry> entries,
                                                         std::vector<std::uint8_t>& inlinePayload,
                                                         std::optional<std::string>& spoolFile) {
  // The hasher is shared by every payload of this fuse: a directory is encoded only after all of
  // its children are finished, so two encodings never interleave.
  SpillableTreePayloadWriter writer(*hasher_, spoolDir_, kSpillThreshold);
  try {
    writer.WriteAscii("KTREE");
    writer.WriteByte(1);
    writer.WriteVarint32(static_cast<std::uint32_t>(entries.size()));
    for (const TreeEntry& entry : entries) {
      writer.WriteByte(entry.Kind);
      writer.WriteUtf8(entry.Name);
      writer.WriteUtf8(entry.A);
      if (entry.Kind == TreePayloadCodec::kKindFile) {
        writer.WriteInt64LE(entry.I1);
        writer.WriteInt64LE(entry.I2);
      } else if (entry.Kind == TreePayloadCodec::kKindSymlink) {
        writer.WriteUtf8(entry.B.value_or(""));
      }
    }
    writer.Dispose();
  } catch (...) {
    if (const auto spool = writer.SpoolFilePath()) ::unlink(spool->c_str());
    hasher_->FinalizeHexAndReset();
    throw;
  }
  spoolFile = writer.SpoolFilePath();
  if (!spoolFile) {
    const auto bytes = writer.GetInlinePayload();
    inlinePayload.assign(bytes.begin(), bytes.end());
  }
  return hasher_->FinalizeHexAndReset();
}

void TreeFuseMerger::InsertTreeIfNeeded(const std::string& treeHash, std::int32_t entryCount,
                                        std::span<const std::uint8_t> inlinePayload,
                                        const std::optional<std::string>& spoolFile) {
  if (inserted_.contains(treeHash)) return;
  if (!spoolFile && inlinePayload.empty()) {
    throw ArgumentError("Either inline payload or spool file must be provided.");
  }
  if (!insertTree_) throw ObjectDisposedError("Cannot access a disposed object 'TreeFuseMerger'.");
  std::span<const std::uint8_t> rowPayload = inlinePayload;
  if (spoolFile) {
    const auto stored = treeStore_->StoreTreeFromFileDetailed(treeHash, *spoolFile);
    if (stored.Created) createdFiles_.insert(stored.Path);
    rowPayload = {};
  }
  SqliteStatement& insert = *insertTree_;
  insert.Reset();
  insert.Bind(insert.ParameterIndex("$h"), treeHash);
  insert.Bind(insert.ParameterIndex("$c"), static_cast<std::int64_t>(entryCount));
  insert.BindBlob(insert.ParameterIndex("$p"), rowPayload);
  insert.Run();
  inserted_.insert(treeHash);
}

}  // namespace kovra
