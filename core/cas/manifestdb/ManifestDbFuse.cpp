/*
 * Merges two finished snapshots into a new one. FuseSnapshots loads both rows through
 * ReadSnapshotForFuse, refuses pairs that do not match, and only then opens the transaction in
 * which InsertPendingSnapshotRow adds a row with status 0. TreeFuseMerger builds the merged root
 * tree on a large stack, and an UPDATE turns that same row to status 1 with the tree's hash and
 * counts. Row reads, merge and update share connection_, so one commit publishes them together.
 * Tree files lie outside the database, which a rollback does not reach, so a failure removes them
 * separately.
 */
#include <fmt/format.h>

#include <filesystem>

#include "core/cas/ZstdTreeObjectStore.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbPath.h"
#include "core/cas/manifestdb/TreeEntryBudget.h"
#include "core/cas/manifestdb/TreeFuseMerger.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/DeepStackRunner.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace {

constexpr int kTreeStoreCompressionLevel = 4;
// The merge recurses once per nesting level, up to TreeFuseMerger::kMaxDepth levels; that needs
// more stack than a main thread has. Only the pages actually used are committed.
constexpr std::size_t kMergeStackBytes = std::size_t{256} << 20;

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// R/tmp for a tree store at R/store/trees; the system temp folder when the path has no such
// ancestor.
std::string TempRootForTreeStore(const std::string& treeStoreRoot) {
  // Two steps up from R/store/trees give R. A relative store/trees gives an empty path after the
  // same two steps, which the blank check below sends to the system temp folder.
  const std::filesystem::path repository =
      std::filesystem::path(treeStoreRoot).parent_path().parent_path();
  if (!AsciiText::IsBlank(repository.string())) {
    return KovraPaths::Combine(repository.string(), "tmp");
  }
  return KovraPaths::Combine(std::filesystem::temp_directory_path().string(), "kovra_tmp");
}

}  // namespace

// The status is returned as it stands, without judging it, so the caller decides whether an
// unfinished snapshot is acceptable.
ManifestDb::FuseSnapshotRow ManifestDb::ReadSnapshotForFuse(std::int64_t seq) {
  EnsureUsable();
  SqliteStatement query = connection_->Prepare(
      "SELECT version,is_windows,case_sensitive,status,root_tree_hash,snapshot_id,file_count,"
      "dir_count,symlink_count FROM snapshots WHERE seq=$seq;");
  query.Bind(query.ParameterIndex("$seq"), seq);
  if (!query.Step()) {
    throw InvalidOperationError(fmt::format("Snapshot not found in manifest.db. seq={}.", seq));
  }
  FuseSnapshotRow row;
  // Columns are read by position, 0 to 8, so a change to the SELECT list above must be matched
  // here.
  row.Version = query.GetOptionalText(0).value_or("");
  row.IsWindows = query.GetOptionalInt64(1).value_or(0) != 0;
  row.CaseSensitive = query.GetOptionalInt64(2).value_or(0) != 0;
  row.Status = static_cast<std::int32_t>(query.GetOptionalInt64(3).value_or(0));
  row.RootTreeHash = query.GetOptionalText(4);
  row.SnapshotId = query.GetOptionalText(5).value_or("");
  row.RecordedCounts = TreeEntryBudget::RecordedCounts(
      query.GetOptionalInt64(6), query.GetOptionalInt64(7), query.GetOptionalInt64(8));
  return row;
}

// The query does not look at status, so a row that is still pending also takes its id.
bool ManifestDb::SnapshotIdExists(std::string_view space, std::string_view snapshotId) {
  EnsureUsable();
  SqliteStatement query =
      connection_->Prepare("SELECT 1 FROM snapshots WHERE space=$s AND snapshot_id=$id LIMIT 1;");
  query.Bind(query.ParameterIndex("$s"), space);
  query.Bind(query.ParameterIndex("$id"), snapshotId);
  return query.Step();
}

std::int64_t ManifestDb::InsertPendingSnapshotRow(std::string_view space,
                                                  std::string_view snapshotId,
                                                  std::string_view version,
                                                  std::string_view snapshotRootRel, bool isWindows,
                                                  bool caseSensitive,
                                                  std::int64_t createdUtcTicks) {
  // Status is the literal 0 and the root tree hash and counts are left out, because they are known
  // only after the merge; the UPDATE in FuseSnapshots fills them in.
  SqliteStatement insert = connection_->Prepare(
      "INSERT INTO snapshots(space,snapshot_id,version,snapshot_root_rel,is_windows,"
      "case_sensitive,created_utc_ticks,status) VALUES($space,$id,$ver,$root,$win,$cs,$ticks,0);");
  insert.Bind(insert.ParameterIndex("$space"), space);
  insert.Bind(insert.ParameterIndex("$id"), snapshotId);
  insert.Bind(insert.ParameterIndex("$ver"), version);
  insert.Bind(insert.ParameterIndex("$root"), snapshotRootRel);
  insert.Bind(insert.ParameterIndex("$win"), isWindows ? 1 : 0);
  insert.Bind(insert.ParameterIndex("$cs"), caseSensitive ? 1 : 0);
  insert.Bind(insert.ParameterIndex("$ticks"), createdUtcTicks);
  insert.Run();
  // last_insert_rowid() belongs to this connection, so inserts by other processes cannot change
  // it, but it has to be read before another insert runs here.
  const auto seq = connection_->QueryInt64("SELECT last_insert_rowid();");
  if (!seq) throw InvalidOperationError("Failed to obtain new snapshot seq.");
  return *seq;
}

ManifestDb::FuseOutcome ManifestDb::FuseSnapshots(
    std::string_view outputSpace, std::string_view newSnapshotId, std::string_view snapshotRootRel,
    std::int64_t createdUtcTicks, std::int64_t leftSeq, std::int64_t rightSeq,
    const std::optional<std::string>& version, std::stop_token stop) {
  EnsureUsable();
  if (AsciiText::IsBlank(outputSpace)) {
    throw ArgumentNullError("The output space must not be blank.", "outputSpace");
  }
  if (AsciiText::IsBlank(newSnapshotId)) {
    throw ArgumentNullError("The new snapshot id must not be blank.", "newSnapshotId");
  }
  if (leftSeq < 1) {
    throw ArgumentOutOfRangeError(fmt::format("The left seq must be 1 or more, not {}.", leftSeq),
                                  "leftSeq");
  }
  if (rightSeq < 1) {
    throw ArgumentOutOfRangeError(
        fmt::format("The right seq must be 1 or more, not {}.", rightSeq), "rightSeq");
  }
  const std::string rootRel = ManifestDbPath::NormalizeRelPath(snapshotRootRel);

  const FuseSnapshotRow left = ReadSnapshotForFuse(leftSeq);
  const FuseSnapshotRow right = ReadSnapshotForFuse(rightSeq);
  // Status 1 is the value the completing UPDATE below writes; 0 marks a pending row. Any other
  // value is refused as well.
  if (left.Status != 1) {
    throw InvalidOperationError(fmt::format(
        "Left snapshot is not finalized (status={}). seq={}.", left.Status, leftSeq));
  }
  if (right.Status != 1) {
    throw InvalidOperationError(fmt::format(
        "Right snapshot is not finalized (status={}). seq={}.", right.Status, rightSeq));
  }
  // A blank hash is refused like a NULL one, since the merge starts from the root tree of each
  // side.
  if (!left.RootTreeHash || AsciiText::IsBlank(*left.RootTreeHash)) {
    throw InvalidOperationError(
        fmt::format("Left snapshot does not have root_tree_hash. seq={}.", leftSeq));
  }
  if (!right.RootTreeHash || AsciiText::IsBlank(*right.RootTreeHash)) {
    throw InvalidOperationError(
        fmt::format("Right snapshot does not have root_tree_hash. seq={}.", rightSeq));
  }
  // Once this check and the next have passed, the left row's two flags hold for both sides, which
  // is why only they reach the new row and the merger.
  if (left.IsWindows != right.IsWindows) {
    throw InvalidOperationError(fmt::format(
        "Cannot fuse snapshots created with different path-key normalization (is_windows "
        "mismatch). left.is_windows={}, right.is_windows={}.",
        TrueFalse(left.IsWindows), TrueFalse(right.IsWindows)));
  }
  if (left.CaseSensitive != right.CaseSensitive) {
    throw InvalidOperationError(fmt::format(
        "Cannot fuse snapshots created with different case sensitivity rules (case_sensitive "
        "mismatch). left.case_sensitive={}, right.case_sensitive={}.",
        TrueFalse(left.CaseSensitive), TrueFalse(right.CaseSensitive)));
  }
  // Checked before the transaction opens, so a taken id is reported without asking for the write
  // lock.
  if (SnapshotIdExists(outputSpace, newSnapshotId)) {
    throw InvalidOperationError(fmt::format(
        "Snapshot already exists in manifest.db: space='{}', id='{}'.", outputSpace,
        newSnapshotId));
  }
  // An empty version argument counts as not given. With an empty argument, an empty left version
  // and "7" on the right, the result is "7"; when all three are empty, the empty text is stored.
  std::string chosenVersion;
  if (version && !version->empty()) {
    chosenVersion = *version;
  } else if (!left.Version.empty()) {
    chosenVersion = left.Version;
  } else {
    chosenVersion = right.Version;
  }
  // A cancel that is already pending ends the call here, before the write lock is taken.
  ThrowIfCancellationRequested(stop);

  // From here on, leaving the function without reaching Commit undoes the new row. The exception
  // for a missing tree store root relies on this alone, since no merger exists yet at that point.
  SqliteTransaction tx(*connection_);
  const std::int64_t seq =
      InsertPendingSnapshotRow(outputSpace, newSnapshotId, chosenVersion, rootRel,
                               left.IsWindows, left.CaseSensitive, createdUtcTicks);
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  const auto treeStoreRoot = TryGetTreeStoreRootFromDbPath(dbPath_);
  if (!treeStoreRoot) {
    throw InvalidOperationError("Cannot derive tree store root from manifest.db path.");
  }
  ZstdTreeObjectStore treeStore(*treeStoreRoot, kTreeStoreCompressionLevel);
  // The merger receives pointers to the connection, transaction, hasher and tree store, so those
  // locals must be declared before it and outlive it.
  TreeFuseMerger merger(connection_.get(), &tx, left.CaseSensitive, &hasher, &treeStore,
                        TempRootForTreeStore(*treeStoreRoot), stop);
  try {
    TreeFuseMerger::FuseResult merged;
    DeepStackRunner::Run(kMergeStackBytes, [&] {
      // Both sides hand over their recorded counts before the merge starts. A side whose row
      // records none is skipped, so it is merged without that requirement.
      for (const FuseSnapshotRow* side : {&left, &right}) {
        if (side->RecordedCounts) {
          merger.RequireRecordedCounts(side->SnapshotId, *side->RootTreeHash,
                                       *side->RecordedCounts);
        }
      }
      merged = merger.FuseRootTrees(*left.RootTreeHash, *right.RootTreeHash);
    });
    // The columns for new file content are set to NULL or 0 because a fuse brings in no content of
    // its own; the counts and total bytes come from the merged tree.
    SqliteStatement complete = connection_->Prepare(
        "UPDATE snapshots SET status=1, root_tree_hash=$rth, file_count=$fc, dir_count=$dc, "
        "symlink_count=$sc, total_bytes=$tb, new_file_content_hash_alg=NULL, "
        "new_file_content_hash=NULL, new_file_content_count=0, new_file_content_bytes=0 WHERE "
        "seq=$seq;");
    complete.Bind(complete.ParameterIndex("$rth"), merged.TreeHash);
    complete.Bind(complete.ParameterIndex("$fc"), merged.Stats.Files);
    complete.Bind(complete.ParameterIndex("$dc"), merged.Stats.Dirs);
    complete.Bind(complete.ParameterIndex("$sc"), merged.Stats.Symlinks);
    complete.Bind(complete.ParameterIndex("$tb"), merged.Stats.Bytes);
    complete.Bind(complete.ParameterIndex("$seq"), seq);
    complete.Run();
    // The last moment a cancel can still undo the fuse; after the commit the snapshot stays.
    ThrowIfCancellationRequested(stop);
    // Disposing before the commit, inside the try block, means an exception from it still finds
    // the snapshot uncommitted. If Commit itself throws, the cleanup below runs on a merger
    // already disposed, so it must keep working in that state.
    merger.Dispose();
    tx.Commit();
  } catch (...) {
    // The rows vanish with the rollback; the tree files of this fuse must go with them.
    merger.CleanupNewExternalTreeFilesBestEffort();
    // The original exception goes on to the caller. Unwinding destroys the merger before tx, which
    // was declared earlier.
    throw;
  }
  return {std::string(newSnapshotId), seq};
}

}  // namespace kovra
