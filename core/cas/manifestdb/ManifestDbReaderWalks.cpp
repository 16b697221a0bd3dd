// The tree walks, the comparison listing and the per-file tables of ManifestDbReader. Each public
// operation checks its arguments at once and hands them by value to a coroutine that does the
// work when the stream is pulled; the coroutine's locals (connection, statements, cursors) are
// released when it ends, fails or is destroyed.

#include <fmt/format.h>

#include <unordered_set>

#include "core/cas/TreePayloadHashCheck.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestDbSelectionFilter.h"
#include "core/cas/manifestdb/ManifestTreePayloadSource.h"
#include "core/cas/manifestdb/TreeCycleGuard.h"
#include "core/cas/manifestdb/TreeEntryBudget.h"
#include "core/cas/manifestdb/TreeListingRule.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {
namespace {

// This is only a reservation: the walk stacks grow past 128 entries when they must, so the number
// limits neither the depth nor the width of a tree.
constexpr std::size_t kInitialStackCapacity = 128;
// These two limits go to the payload cache of ListForDiff, the one walk here that creates its own:
// 512 items and 32 * 1024 * 1024 = 33,554,432 bytes, which still fits an int32_t.
constexpr std::int32_t kWalkCacheItems = 512;
constexpr std::int32_t kWalkCacheBytes = 32 * 1024 * 1024;

struct PendingTree {
  std::string hash;
  std::string prefix;  // the directory's path followed by "/", or "" for the root
  // The root is 0 and a subdirectory is one more than the directory it was found in. PendingTrees
  // hands this to its cycle guard.
  std::size_t depth = 0;
};

// Only blankness is tested. A hash that is malformed or unknown passes here and is first noticed
// when its row or payload is looked up.
void RequireHash(std::string_view hash, const char* name) {
  if (AsciiText::IsBlank(hash)) {
    throw ArgumentNullError(fmt::format("The argument '{}' must not be blank.", name), name);
  }
}

// Zero is accepted, so 0 passes and -1 throws. RequireRecordedCounts applies RequireSeq instead of
// this check.
void RequireWalkSeq(std::int64_t seq) {
  if (seq < 0) {
    throw ArgumentOutOfRangeError(fmt::format("The snapshot seq must be 0 or more; got {}.", seq),
                                  "seq");
  }
}

// This needs the schema, which is read inside the coroutines, so the error reaches the caller on
// the first pull and not when the stream is created. ListForDiff does not use it, because it can
// fall back to the per-file tables.
void RequireTreePayloads(const ManifestDbSchemaInfo& schema) {
  if (!schema.TreesHasPayload) {
    throw InvalidOperationError("Manifest DB does not contain trees.payload.");
  }
}

// The row under the cursor of a statement selecting ord, chunk_id and chunk_len.
ManifestContentChunkRow ContentChunkOf(const SqliteStatement& query) {
  ManifestContentChunkRow chunk;
  chunk.Ord = static_cast<std::int32_t>(query.GetInt64(0));
  chunk.ChunkId = query.IsNull(1) ? std::string() : query.GetText(1);
  chunk.ChunkLen = static_cast<std::int32_t>(query.GetInt64(2));
  return chunk;
}

// The directories a depth-first walk has still to read. Each directory taken is checked for
// cancellation and against its own ancestors before it is handed out. One walk, one thread.
class PendingTrees {
 public:
  // The root's prefix is empty, so the paths of its entries start without a slash.
  explicit PendingTrees(std::string rootTreeHash) {
    stack_.reserve(kInitialStackCapacity);
    stack_.push_back({std::move(rootTreeHash), "", 0});
  }

  // Moves the directory to read next into `tree`; false when none is left.
  bool Next(PendingTree& tree, std::stop_token stop) {
    // The empty stack is tested before cancellation, so a walk that has already read its last
    // directory ends normally even if a stop was requested meanwhile.
    if (stack_.empty()) return false;
    ThrowIfCancellationRequested(stop);
    // The element must be moved out before pop_back destroys it.
    tree = std::move(stack_.back());
    stack_.pop_back();
    // The stack is last in, first out, and a directory's children are pushed while it is being
    // read. The directory most recently taken at each smaller depth is therefore an ancestor of
    // this one, which is why a depth is enough to place it in its branch. Taking directories in
    // another order would break that.
    cycles_.Enter(tree.depth, tree.hash, tree.prefix);
    return true;
  }

  // Queues the subdirectory at `path` of `parent`, stored as tree `hash`.
  void Push(const PendingTree& parent, const std::string& hash, const std::string& path) {
    // The slash is added here once, so walks can form a child's path by plain appending: "a" gives
    // the prefix "a/", and its entry "b" becomes "a/b". The hash is copied because callers pass a
    // field of an entry that they refill.
    stack_.push_back({hash, path.empty() ? "" : path + "/", parent.depth + 1});
  }

 private:
  TreeCycleGuard cycles_;
  std::vector<PendingTree> stack_;
};

// The per-file table query `sql` for snapshot `seq`, with all its parameters bound.
SqliteStatement PreparePathQuery(SqliteConnection& connection,
                                 const ManifestDbSelectionFilter::BuiltSql& sql,
                                 std::int64_t seq) {
  // The statement belongs to the given connection, so callers declare the connection first and let
  // the statement be destroyed before it.
  SqliteStatement query = connection.Prepare(sql.Text);
  query.Bind(query.ParameterIndex("$seq"), seq);
  for (const auto& [name, value] : sql.Parameters) {
    query.Bind(query.ParameterIndex(name.c_str()), value);
  }
  return query;
}

// The rows of a walk's views, each holding copies of its texts.
Generator<ManifestTreeEntryRow> RowsOf(Generator<ManifestTreeEntryView> walk) {
  // The walk is taken by value, so this coroutine's frame keeps it alive. Its views refer to
  // buffers that the next pull overwrites, so each text has to be copied before the loop goes
  // round.
  while (walk.Next()) {
    const ManifestTreeEntryView& view = walk.Current();
    ManifestTreeEntryRow row;
    row.Kind = view.Kind;
    row.RelativePath.assign(view.RelativePath);
    // Only the fields that belong to the entry's kind are filled; the others keep the state of a
    // new row. A directory, for example, gets a TreeHash but no ContentHash.
    switch (view.Kind) {
      case ManifestTreeEntryKind::File:
        row.ContentHash.emplace(view.Hash);
        row.Bytes = view.Bytes;
        row.LastWriteUtcTicks = view.LastWriteUtcTicks;
        break;
      case ManifestTreeEntryKind::Directory:
        row.TreeHash.emplace(view.Hash);
        break;
      case ManifestTreeEntryKind::Symlink:
        row.LinkKind.emplace(view.LinkKind);
        row.LinkTarget.emplace(view.LinkTarget);
        break;
    }
    co_yield std::move(row);
  }
}

}  // namespace

// ----- General walk and its views.

Generator<ManifestTreeEntryRow> ManifestDbReader::EnumerateTreeEntries(
    std::string_view rootTreeHash, bool caseSensitive, ManifestDbSelection selection,
    std::stop_token stop, std::optional<TreeStats> maxCounts) {
  RequireHash(rootTreeHash, "rootTreeHash");
  ThrowIfCancellationRequested(stop);
  // The root hash is turned into a string here because the walk starts only when pulled, when the
  // text behind the caller's string_view may be gone.
  return RowsOf(WalkTreeEntries(std::string(rootTreeHash), caseSensitive, std::move(selection),
                                stop, maxCounts));
}

Generator<ManifestTreeEntryView> ManifestDbReader::EnumerateTreeEntryViews(
    std::string_view rootTreeHash, bool caseSensitive, ManifestDbSelection selection,
    std::stop_token stop, std::optional<TreeStats> maxCounts) {
  RequireHash(rootTreeHash, "rootTreeHash");
  ThrowIfCancellationRequested(stop);
  // The caller receives the walk's own views, which hold only until the next pull. Code that keeps
  // entries longer should copy them or use EnumerateTreeEntries.
  return WalkTreeEntries(std::string(rootTreeHash), caseSensitive, std::move(selection), stop,
                         maxCounts);
}

Generator<ManifestTreeEntryView> ManifestDbReader::WalkTreeEntries(
    std::string rootTreeHash, bool caseSensitive, ManifestDbSelection selection,
    std::stop_token stop, std::optional<TreeStats> maxCounts) {
  // The coroutine goes on using this reader while it runs, so the reader must outlive the stream.
  SqliteConnection connection = OpenConnection(stop);
  RequireTreePayloads(EnsureSchema(connection, stop));
  // One read transaction for the whole walk: every tree comes from the same state of the file,
  // and SQLite takes its shared lock once rather than once per tree.
  SqliteTransaction reading(connection, SqliteTransaction::Kind::Deferred);
  ManifestTreePayloadSource payloads(*this, connection);
  // The budget reads the root hash, so it has to be built before the hash is moved into the
  // pending stack below.
  TreeEntryBudget budget(maxCounts, rootTreeHash);
  TreeListingRule listing(caseSensitive);
  PendingTrees pending(std::move(rootTreeHash));
  PendingTree tree;
  // The entry and the path are filled again for every entry, so once they have grown to the
  // longest name and path the walk allocates nothing per entry.
  TreePayloadCodec::TreeEntry entry;
  std::string path;
  // A directory's entries are all handled before any subdirectory is opened, and the subdirectory
  // pushed last is opened first. A root holding a, b and c.txt gives a, b, c.txt, then the entries
  // of b, then those of a. Cancellation is checked between directories, not between entries.
  while (pending.Next(tree, stop)) {
    const auto cursor = payloads.Open(tree.hash);
    listing.BeginTree(tree.hash, tree.prefix);
    while (cursor->Next(entry)) {
      // The listing rule and the budget see each entry before the selection is applied. If a
      // directory holds three files and the selection takes one, three are counted. What lies
      // under a directory that is not entered is not counted.
      listing.Admit(entry.Name);
      budget.Count(entry.Kind);
      path.assign(tree.prefix).append(entry.Name);
      ManifestTreeEntryView view;
      view.RelativePath = path;
      if (entry.Kind == TreePayloadCodec::kKindFile) {
        if (!ManifestDbSelectionFilter::SelectionMatches(path, selection, caseSensitive, false)) {
          continue;
        }
        view.Kind = ManifestTreeEntryKind::File;
        view.Hash = entry.A;
        view.Bytes = entry.I1;
        view.LastWriteUtcTicks = entry.I2;
      } else if (entry.Kind == TreePayloadCodec::kKindDirectory) {
        // Entering a directory and listing it are separate decisions, and this one must come first
        // because the test below may skip the rest of the loop. A directory that is not selected
        // can still be entered to reach selected entries under it. One with an empty hash has no
        // tree to read but can still be listed.
        if (!entry.A.empty() &&
            ManifestDbSelectionFilter::ShouldTraverseDir(path, selection, caseSensitive)) {
          pending.Push(tree, entry.A, path);
        }
        if (!ManifestDbSelectionFilter::SelectionMatches(path, selection, caseSensitive, true)) {
          continue;
        }
        view.Kind = ManifestTreeEntryKind::Directory;
        view.Hash = entry.A;
      } else {
        // Links are matched with the same final argument as files; only directories pass true.
        if (!ManifestDbSelectionFilter::SelectionMatches(path, selection, caseSensitive, false)) {
          continue;
        }
        view.Kind = ManifestTreeEntryKind::Symlink;
        view.LinkKind = entry.A;
        if (entry.B) view.LinkTarget = *entry.B;
      }
      // The view points into path and entry, which stay unchanged while the coroutine is suspended
      // and are overwritten after it resumes.
      co_yield view;
    }
  }
}

ManifestSnapshotTreeMeta ManifestDbReader::TreeMetaWithRoot(std::int64_t seq,
                                                            std::stop_token stop) {
  ManifestSnapshotTreeMeta meta = GetSnapshotTreeMeta(seq, stop);
  // An empty root hash means there is no tree to walk. Stopping here keeps the empty string from
  // being used as a tree hash by the listings, the count check and the reachability walk.
  if (meta.RootTreeHash.empty()) {
    throw InvalidOperationError("Snapshot does not have root_tree_hash.");
  }
  return meta;
}

Generator<ManifestDirRow> ManifestDbReader::EnumerateDirsFromTree(
    std::int64_t seq, ManifestDbSelection selection, std::stop_token stop, bool bounded) {
  // Only the seq is checked at the call. Unlike EnumerateTreeEntries, a token that is already
  // stopped is noticed only once the stream is pulled.
  RequireWalkSeq(seq);
  return ListDirsFromTree(seq, std::move(selection), stop, bounded);
}

Generator<ManifestDirRow> ManifestDbReader::ListDirsFromTree(
    std::int64_t seq, ManifestDbSelection selection, std::stop_token stop, bool bounded) {
  const ManifestSnapshotTreeMeta meta = TreeMetaWithRoot(seq, stop);
  // Case sensitivity comes from the snapshot's own metadata, not from the caller. The walk gets
  // counts to hold to only if the caller asked for bounds and the snapshot recorded them;
  // otherwise it gets nullopt.
  auto walk = WalkTreeEntries(meta.RootTreeHash, meta.CaseSensitive, std::move(selection), stop,
                              bounded ? meta.RecordedCounts : std::nullopt);
  while (walk.Next()) {
    const ManifestTreeEntryView& view = walk.Current();
    // An empty path would stand for the root itself, which is not listed as a directory of the
    // snapshot.
    if (view.Kind == ManifestTreeEntryKind::Directory && !view.RelativePath.empty()) {
      ManifestDirRow dir{std::string(view.RelativePath)};
      co_yield std::move(dir);
    }
  }
}

Generator<ManifestFileRow> ManifestDbReader::EnumerateFilesFromTree(
    std::int64_t seq, ManifestDbSelection selection, std::stop_token stop, bool bounded) {
  RequireWalkSeq(seq);
  return ListFilesFromTree(seq, std::move(selection), stop, bounded);
}

Generator<ManifestFileRow> ManifestDbReader::ListFilesFromTree(
    std::int64_t seq, ManifestDbSelection selection, std::stop_token stop, bool bounded) {
  const ManifestSnapshotTreeMeta meta = TreeMetaWithRoot(seq, stop);
  auto walk = WalkTreeEntries(meta.RootTreeHash, meta.CaseSensitive, std::move(selection), stop,
                              bounded ? meta.RecordedCounts : std::nullopt);
  while (walk.Next()) {
    const ManifestTreeEntryView& view = walk.Current();
    // Directories and links are still walked and counted against the budget; they are dropped only
    // from this output.
    if (view.Kind != ManifestTreeEntryKind::File) continue;
    ManifestFileRow file;
    file.RelativePath.assign(view.RelativePath);
    file.Bytes = view.Bytes;
    file.ContentHash.assign(view.Hash);
    co_yield std::move(file);
  }
}

Generator<ManifestSymlinkRow> ManifestDbReader::EnumerateSymlinksFromTree(
    std::int64_t seq, ManifestDbSelection selection, std::stop_token stop, bool bounded) {
  RequireWalkSeq(seq);
  return ListSymlinksFromTree(seq, std::move(selection), stop, bounded);
}

Generator<ManifestSymlinkRow> ManifestDbReader::ListSymlinksFromTree(
    std::int64_t seq, ManifestDbSelection selection, std::stop_token stop, bool bounded) {
  const ManifestSnapshotTreeMeta meta = TreeMetaWithRoot(seq, stop);
  auto walk = WalkTreeEntries(meta.RootTreeHash, meta.CaseSensitive, std::move(selection), stop,
                              bounded ? meta.RecordedCounts : std::nullopt);
  while (walk.Next()) {
    const ManifestTreeEntryView& view = walk.Current();
    if (view.Kind != ManifestTreeEntryKind::Symlink) continue;
    // The texts are copied into the row because the view ends with the next pull. A link stored
    // without a target gives an empty LinkTarget.
    ManifestSymlinkRow link{std::string(view.RelativePath), std::string(view.LinkKind),
                            std::string(view.LinkTarget)};
    co_yield std::move(link);
  }
}

void ManifestDbReader::RequireRecordedCounts(std::int64_t seq, std::stop_token stop) {
  RequireSeq(seq);
  const ManifestSnapshotTreeMeta meta = TreeMetaWithRoot(seq, stop);
  // A snapshot without recorded counts has nothing to compare with, so the method returns without
  // walking its tree.
  if (!meta.RecordedCounts) return;
  const TreeStats& recorded = *meta.RecordedCounts;
  TreeStats found;
  // The recorded counts serve twice: as the budget while the walk runs, and for the comparison
  // after it. The loop must run to the end, since only then can missing entries show. With two
  // files recorded and one found, found.Files is 1 when the comparison is made.
  auto walk = WalkTreeEntries(meta.RootTreeHash, meta.CaseSensitive, {}, stop, recorded);
  while (walk.Next()) {
    switch (walk.Current().Kind) {
      case ManifestTreeEntryKind::File: ++found.Files; break;
      case ManifestTreeEntryKind::Directory: ++found.Dirs; break;
      case ManifestTreeEntryKind::Symlink: ++found.Symlinks; break;
    }
  }
  TreeEntryBudget::RequireAsRecorded(meta.SnapshotId, meta.RootTreeHash, recorded, found);
}

// ----- Reachable trees.

Generator<std::string> ManifestDbReader::EnumerateReachableTreeHashes(std::int64_t seq,
                                                                      std::stop_token stop) {
  RequireWalkSeq(seq);
  ThrowIfCancellationRequested(stop);
  // The empty root hash is a placeholder: since a seq is given, WalkReachableTrees replaces it
  // with the snapshot's root.
  return WalkReachableTrees(seq, {}, false, stop);
}

Generator<std::string> ManifestDbReader::EnumerateReachableTreeHashesFromRoot(
    std::string_view rootTreeHash, std::stop_token stop) {
  RequireHash(rootTreeHash, "rootTreeHash");
  ThrowIfCancellationRequested(stop);
  return WalkReachableTrees(std::nullopt, std::string(rootTreeHash), false, stop);
}

Generator<std::string> ManifestDbReader::EnumerateReachableContentHashes(std::int64_t seq,
                                                                         std::stop_token stop) {
  RequireWalkSeq(seq);
  ThrowIfCancellationRequested(stop);
  return WalkReachableTrees(seq, {}, true, stop);
}

Generator<std::string> ManifestDbReader::WalkReachableTrees(std::optional<std::int64_t> seq,
                                                            std::string rootTreeHash,
                                                            bool contentHashes,
                                                            std::stop_token stop) {
  // A given seq takes precedence over rootTreeHash; without one the hash passed in is the start.
  // This runs before the connection below is opened, so a snapshot without a root fails first.
  if (seq) rootTreeHash = TreeMetaWithRoot(*seq, stop).RootTreeHash;
  SqliteConnection connection = OpenConnection(stop);
  RequireTreePayloads(EnsureSchema(connection, stop));
  ManifestTreePayloadSource payloads(*this, connection);
  // The visited set also ends any cycle: a tree is read once, however it is reached.
  std::unordered_set<std::string> visited;
  std::vector<std::string> stack;
  stack.reserve(kInitialStackCapacity);
  stack.push_back(std::move(rootTreeHash));

  while (!stack.empty()) {
    ThrowIfCancellationRequested(stop);
    std::string hash = std::move(stack.back());
    stack.pop_back();
    // A hash may be pushed several times before it is first read, so duplicates are dropped here
    // and not at the push. If two directories of the root share tree T, T is pushed twice but read
    // and yielded once.
    if (!visited.insert(hash).second) continue;
    // The hash is yielded before its payload is opened, so a consumer can receive a tree hash and
    // then get the error for that payload on the next pull. It is not moved, because the line
    // below still needs it.
    if (!contentHashes) co_yield hash;
    const auto cursor = payloads.Open(hash);
    TreePayloadCodec::TreeEntry entry;
    while (cursor->Next(entry)) {
      if (entry.Kind == TreePayloadCodec::kKindDirectory && !entry.A.empty()) {
        stack.push_back(entry.A);
      } else if (contentHashes && entry.Kind == TreePayloadCodec::kKindFile) {
        // Content hashes are not made unique. Two files with equal content in one tree give the
        // hash twice, while a tree shared by two directories contributes its files once. A
        // consumer that needs a set must build it.
        co_yield entry.A;
      }
    }
  }
}

// ----- Content chunks.

Generator<ManifestContentChunkRow> ManifestDbReader::EnumerateContentChunks(
    std::string_view contentHash, std::stop_token stop) {
  RequireHash(contentHash, "contentHash");
  ThrowIfCancellationRequested(stop);
  return ListContentChunks(std::string(contentHash), stop);
}

Generator<ManifestContentChunkRow> ManifestDbReader::ListContentChunks(std::string contentHash,
                                                                       std::stop_token stop) {
  SqliteConnection connection = OpenConnection(stop);
  SqliteStatement query = PrepareContentChunks(connection, stop);
  query.Bind(query.ParameterIndex("$h"), contentHash);
  // A content hash without rows gives an empty stream, not an error.
  while (query.Step()) {
    ThrowIfCancellationRequested(stop);
    co_yield ContentChunkOf(query);
  }
}

Generator<std::pair<std::size_t, ManifestContentChunkRow>>
ManifestDbReader::EnumerateContentChunksOf(std::vector<std::string> contentHashes,
                                           std::stop_token stop) {
  // One blank hash rejects the whole list before anything is read.
  for (const std::string& hash : contentHashes) RequireHash(hash, "contentHashes");
  ThrowIfCancellationRequested(stop);
  return ListContentChunksOf(std::move(contentHashes), stop);
}

Generator<std::pair<std::size_t, ManifestContentChunkRow>> ManifestDbReader::ListContentChunksOf(
    std::vector<std::string> contentHashes, std::stop_token stop) {
  // An empty list ends the stream without opening the database, so it succeeds even where
  // content_chunks does not exist.
  if (contentHashes.empty()) co_return;
  SqliteConnection connection = OpenConnection(stop);
  SqliteStatement query = PrepareContentChunks(connection, stop);
  // The statement is prepared once and reused for every hash, so the parameter's index is looked
  // up only once.
  const int parameter = query.ParameterIndex("$h");
  for (std::size_t i = 0; i < contentHashes.size(); ++i) {
    ThrowIfCancellationRequested(stop);
    // SQLite refuses to bind a value to a statement that has been stepped and not reset, so the
    // reset must come before the bind. On the first round it has no effect.
    query.Reset();
    query.Bind(parameter, contentHashes[i]);
    while (query.Step()) {
      ThrowIfCancellationRequested(stop);
      // The index is the hash's position in the input, which ties each chunk to its request. The
      // list {h, h} gives the same chunks under 0 and again under 1, and a hash without rows
      // leaves its index out of the stream.
      co_yield std::pair<std::size_t, ManifestContentChunkRow>{i, ContentChunkOf(query)};
    }
  }
}

SqliteStatement ManifestDbReader::PrepareContentChunks(SqliteConnection& connection,
                                                       std::stop_token stop) {
  if (!EnsureSchema(connection, stop).ContentChunksHasChunkId) {
    throw InvalidOperationError("Manifest DB does not contain content_chunks.");
  }
  // Sorting by ord gives each content's chunks in sequence, so callers need not sort them.
  return connection.Prepare(
      "SELECT ord, chunk_id, chunk_len FROM content_chunks WHERE content_hash = $h ORDER BY "
      "ord;");
}

// ----- Listing for comparison.

Generator<ManifestDiffEntryRow> ManifestDbReader::EnumerateFilesAndSymlinksForDiff(
    std::int64_t seq, ManifestDbSelection selection, bool caseSensitive, std::stop_token stop) {
  RequireWalkSeq(seq);
  ThrowIfCancellationRequested(stop);
  return ListForDiff(seq, std::move(selection), caseSensitive, stop);
}

Generator<ManifestDiffEntryRow> ManifestDbReader::ListForDiff(std::int64_t seq,
                                                              ManifestDbSelection selection,
                                                              bool caseSensitive,
                                                              std::stop_token stop) {
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo schema = EnsureSchema(connection, stop);

  // Walking trees takes both the payload column and the root hash column. If either is absent, the
  // rows come from the files and symlinks tables instead.
  if (!schema.TreesHasPayload || !schema.SnapshotsHasRootTreeHash) {
    // Pass 0 lists the files and pass 1 the links, so every file comes before the first link. The
    // tree branch below keeps the same order.
    for (int pass = 0; pass < 2; ++pass) {
      const bool links = pass == 1;
      // The builder takes an ignore-case flag, the opposite of caseSensitive, hence the negation.
      // The extra columns follow the path: a file has bytes at 1 and content_hash at 2, a link has
      // kind at 1 and target at 2. Changing these lists means changing the reads below.
      const auto sql = ManifestDbSelectionFilter::BuildSelectPathsSql(
          links ? "symlinks" : "files", links ? schema.SymlinksHasPathKey : schema.FilesHasPathKey,
          selection, !caseSensitive, links ? "kind, target" : "bytes, content_hash");
      SqliteStatement query = PreparePathQuery(connection, sql, seq);
      while (query.Step()) {
        ThrowIfCancellationRequested(stop);
        ManifestDiffEntryRow row;
        row.RelativePath = query.IsNull(0) ? std::string() : query.GetText(0);
        if (links) {
          row.Kind = DiffEntryKind::Symlink;
          row.ContentHash = "";
          row.LinkKind = query.GetOptionalText(1);
          row.LinkTarget = query.GetOptionalText(2);
        } else {
          // The query selects no write time, so LastWriteUtcTicks keeps its initial value here,
          // whereas the tree branch fills it.
          row.Kind = DiffEntryKind::RegularFile;
          row.Bytes = query.GetInt64(1);
          row.ContentHash = query.GetOptionalText(2);
        }
        co_yield std::move(row);
      }
    }
    co_return;
  }

  std::string rootTreeHash;
  {
    // The inner scope finalizes this statement before the long walk begins. A SELECT that has
    // returned a row and is not reset or finalized would keep its read open.
    SqliteStatement root =
        connection.Prepare("SELECT root_tree_hash FROM snapshots WHERE seq = $seq LIMIT 1;");
    root.Bind(root.ParameterIndex("$seq"), seq);
    // An unknown seq and a snapshot with a null root hash end in the same error.
    if (!root.Step() || root.IsNull(0)) {
      throw InvalidOperationError(
          fmt::format("Snapshot seq={} not found or missing root_tree_hash.", seq));
    }
    rootTreeHash = root.GetText(0);
  }

  // Both passes load every payload whole and share one cache, so the second pass mostly reads
  // from memory; a tree file evicted in between is loaded again.
  SqliteStatement payloadQuery =
      connection.Prepare("SELECT payload FROM trees WHERE tree_hash = $h LIMIT 1;");
  TreePayloadLruCache cache(kWalkCacheItems, kWalkCacheBytes);
  // A payload is sought in the cache, then in the trees table, then in the tree store. A missing
  // row or a NULL payload is an error, while a payload of zero length means that the bytes must be
  // loaded from the tree store.
  const auto getPayload = [&](const std::string& hash) -> TreePayloadLruCache::Payload {
    if (auto cached = cache.TryGet(hash)) return cached;
    payloadQuery.Reset();
    // SQLite numbers parameters from 1, and $h is the only one in this statement.
    payloadQuery.Bind(1, hash);
    if (!payloadQuery.Step() || payloadQuery.IsNull(0)) {
      payloadQuery.Reset();
      throw InvalidDataError(fmt::format("Tree payload not found for tree_hash='{}'.", hash));
    }
    const auto bytes = payloadQuery.GetBlob(0);
    // The bytes are copied before the reset below, because SQLite's blob memory is valid only
    // until the statement is stepped, reset or finalized.
    std::vector<std::uint8_t> payload(bytes.begin(), bytes.end());
    payloadQuery.Reset();
    if (payload.empty()) {
      payload = GetTreeStoreOrThrow().LoadTree(hash, stop);
    } else {
      // Bytes taken from the database must match the hash they were looked up by before they are
      // cached or decoded.
      TreePayloadHashCheck::Require(hash, payload, "manifest.db");
    }
    // Shared ownership lets a cursor go on reading a payload that the cache evicts in the
    // meantime.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(payload));
    cache.Add(hash, shared);
    return shared;
  };

  for (int pass = 0; pass < 2; ++pass) {
    const bool links = pass == 1;
    // Each pass starts again at the root with a new stack and a new cycle guard. The root hash is
    // copied, not moved, because the second pass needs it too.
    PendingTrees pending(rootTreeHash);
    PendingTree tree;
    while (pending.Next(tree, stop)) {
      ManifestTreePayloadSource::Cursor cursor(tree.hash, getPayload(tree.hash));
      TreePayloadCodec::TreeEntry entry;
      while (cursor.Next(entry)) {
        ThrowIfCancellationRequested(stop);
          // A new string is built for each entry because the row takes it over by move below.
          std::string path = tree.prefix + entry.Name;
        // Directories are never yielded here. Both passes descend through them, since either may
        // find its entries further down.
        if (entry.Kind == TreePayloadCodec::kKindDirectory) {
          if (!entry.A.empty() &&
              ManifestDbSelectionFilter::ShouldTraverseDir(path, selection, caseSensitive)) {
            pending.Push(tree, entry.A, path);
          }
          continue;
        }
        // An entry is kept when being a link agrees with the pass: in pass 0 a link gives true !=
        // false and is skipped, and in pass 1 a file gives false != true and is skipped.
        if ((entry.Kind == TreePayloadCodec::kKindSymlink) != links) continue;
        if (!ManifestDbSelectionFilter::SelectionMatches(path, selection, caseSensitive, false)) {
          continue;
        }
        ManifestDiffEntryRow row;
        row.RelativePath = std::move(path);
        if (links) {
          row.Kind = DiffEntryKind::Symlink;
          row.ContentHash = "";
          row.LinkKind = entry.A;
          // A link entry without a target is reported with an empty text.
          row.LinkTarget = entry.B.value_or("");
        } else {
          row.Kind = DiffEntryKind::RegularFile;
          row.ContentHash = entry.A;
          row.Bytes = entry.I1;
          row.LastWriteUtcTicks = entry.I2;
        }
        co_yield std::move(row);
      }
    }
  }
}

// ----- Per-file tables of older databases.

Generator<ManifestDirRow> ManifestDbReader::EnumerateDirs(std::int64_t seq,
                                                          ManifestDbSelection selection,
                                                          bool ignoreCase, std::stop_token stop) {
  RequireWalkSeq(seq);
  ThrowIfCancellationRequested(stop);
  return ListLegacyDirs(seq, std::move(selection), ignoreCase, stop);
}

Generator<ManifestDirRow> ManifestDbReader::ListLegacyDirs(std::int64_t seq,
                                                           ManifestDbSelection selection,
                                                           bool ignoreCase, std::stop_token stop) {
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo schema = EnsureSchema(connection, stop);
  // No extra columns are requested, so the path at column 0 is the only value read. ignoreCase is
  // passed on as it is, without the negation ListForDiff needs.
  const auto sql = ManifestDbSelectionFilter::BuildSelectPathsSql("dirs", schema.DirsHasPathKey,
                                                                  selection, ignoreCase);
  SqliteStatement query = PreparePathQuery(connection, sql, seq);
  while (query.Step()) {
    ThrowIfCancellationRequested(stop);
    ManifestDirRow dir;
    dir.RelativePath = query.IsNull(0) ? std::string() : query.GetText(0);
    co_yield std::move(dir);
  }
}

// This reads the files table alone and never turns to the trees, so a snapshot without rows there
// gives an empty stream. EnumerateFilesFromTree is the counterpart that walks the tree.
Generator<ManifestFileRow> ManifestDbReader::EnumerateFiles(std::int64_t seq,
                                                            ManifestDbSelection selection,
                                                            bool ignoreCase, std::stop_token stop) {
  RequireWalkSeq(seq);
  ThrowIfCancellationRequested(stop);
  return ListLegacyFiles(seq, std::move(selection), ignoreCase, stop);
}

Generator<ManifestFileRow> ManifestDbReader::ListLegacyFiles(std::int64_t seq,
                                                             ManifestDbSelection selection,
                                                             bool ignoreCase,
                                                             std::stop_token stop) {
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo schema = EnsureSchema(connection, stop);
  // The column order fixes the indexes read below: path 0, bytes 1, content_hash 2.
  const auto sql = ManifestDbSelectionFilter::BuildSelectPathsSql(
      "files", schema.FilesHasPathKey, selection, ignoreCase, "bytes, content_hash");
  SqliteStatement query = PreparePathQuery(connection, sql, seq);
  while (query.Step()) {
    ThrowIfCancellationRequested(stop);
    ManifestFileRow row;
    // A NULL path or content hash becomes an empty string, and the row is still yielded.
    row.RelativePath = query.IsNull(0) ? std::string() : query.GetText(0);
    row.Bytes = query.GetInt64(1);
    row.ContentHash = query.IsNull(2) ? std::string() : query.GetText(2);
    co_yield std::move(row);
  }
}

}  // namespace kovra
