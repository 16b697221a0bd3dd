#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cas/ZstdTreeObjectStore.h"
#include "core/cas/manifestdb/ManifestContentChunkRow.h"
#include "core/cas/manifestdb/ManifestDbSchemaInfo.h"
#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/cas/manifestdb/ManifestDiffEntryRow.h"
#include "core/cas/manifestdb/ManifestDirRow.h"
#include "core/cas/manifestdb/ManifestFileRow.h"
#include "core/cas/manifestdb/ManifestSnapshotBaseRow.h"
#include "core/cas/manifestdb/ManifestSnapshotHeader.h"
#include "core/cas/manifestdb/ManifestSnapshotLiteRow.h"
#include "core/cas/manifestdb/ManifestSnapshotMeta.h"
#include "core/cas/manifestdb/ManifestSnapshotRef.h"
#include "core/cas/manifestdb/ManifestSnapshotTreeMeta.h"
#include "core/cas/manifestdb/ManifestSymlinkRow.h"
#include "core/cas/manifestdb/ManifestTreeEntryRow.h"
#include "core/cas/manifestdb/ManifestTreeEntryView.h"
#include "core/cas/manifestdb/TreeStats.h"
#include "core/common/Generator.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

// The read side of manifest.db, for every command that reads history. It never writes, creates
// or migrates: each operation opens its own read-only connection ("PRAGMA query_only = ON;", no
// busy timeout) and closes it before it returns, or, for a stream, when the stream ends, fails or
// is destroyed. Databases of older layouts are read too: the reader probes once which optional
// tables and columns exist (ManifestDbSchemaInfo) and leaves out what is missing.
//
// Threads: operations may run at the same time from any thread; each has its own connection. A
// stream (Generator) is consumed by one thread at a time and must not outlive its reader.
//
// Failures: a missing database file is FileNotFoundError "Manifest DB not found at '<path>'."
// from the first operation (construction never touches the file); blank text arguments are
// ArgumentNullError naming the argument; negative seq or offsets and limits below 1 are
// ArgumentOutOfRangeError; missing snapshots, selectors out of range, ambiguous ids and databases
// lacking required columns are InvalidOperationError; damaged chunk lists and tree payloads
// (including a tree that contains itself) are InvalidDataError; a schema version this build does not
// know is refused with UnsupportedSchemaError (ManifestDbSchemaVersion); cancellation is OperationCanceledError; SQLite failures pass as
// SqliteError.
//
// User selectors ("@N", ids, prefixes) are resolved for commands by SnapshotSelector, which
// gives them one meaning everywhere; the lookups here are its building blocks.
class ManifestDbReader {
 public:
  // `dbPath` is made absolute against the current directory. ArgumentNullError for a blank path.
  explicit ManifestDbReader(std::string_view dbPath);
  ManifestDbReader(const ManifestDbReader&) = delete;
  ManifestDbReader& operator=(const ManifestDbReader&) = delete;

  const std::string& DbPath() const noexcept { return dbPath_; }

  // ----- Snapshot queries. Complete snapshots only (status 1, when the column exists) for the
  // two listings; by id or by seq a row of any status.

  // An exact id, else the one id starting with the trimmed text (ASCII case ignored; "%", "_"
  // and "\" match only themselves).
  ManifestSnapshotRef ResolveSnapshotById(std::string_view space,
                                          std::string_view snapshotIdOrPrefix,
                                          std::stop_token stop = {});
  // Ids of the space's complete snapshots, newest first (descending id), blank ids skipped.
  std::vector<std::string> ListSnapshotIdsBySpaceOrderedByIdDesc(
      std::string_view space, std::optional<std::int32_t> limit = std::nullopt,
      std::stop_token stop = {});
  // Complete snapshots of one space, of all spaces (allSpaces, space absent) or, with neither,
  // of every space ordered by id alone; newest id first.
  std::vector<ManifestSnapshotLiteRow> ListSnapshotsLite(
      std::optional<std::string> space, bool allSpaces,
      std::optional<std::int32_t> limit = std::nullopt, std::stop_token stop = {});
  ManifestSnapshotMeta GetSnapshotMeta(std::int64_t seq, std::stop_token stop = {});
  ManifestSnapshotTreeMeta GetSnapshotTreeMeta(std::int64_t seq, std::stop_token stop = {});
  ManifestSnapshotHeader GetSnapshotHeader(std::int64_t seq, std::stop_token stop = {});
  // The whole row, columns the database lacks filled with defaults; absent when no row has
  // `seq`. `seq` must be 1 or more.
  std::optional<ManifestSnapshotBaseRow> ReadSnapshotBaseRow(std::int64_t seq,
                                                             std::stop_token stop = {});
  std::optional<std::int64_t> GetSnapshotCreatedUtcTicks(std::int64_t seq,
                                                         std::stop_token stop = {});

  // ----- Chunk-id and tree-payload lookups.

  // Each content hash (matched exactly) to its chunk ids in order; hashes without chunk rows
  // are left out. Reads 512 hashes per statement.
  std::unordered_map<std::string, std::vector<std::string>> ReadContentChunkIdsByContentHashes(
      const std::vector<std::string>& uniqueContentHashes, std::stop_token stop = {});
  // The whole payload, from the database or from its tree file; absent when manifest.db has no
  // payload for the hash. Loads a tree file whole: walks stream large trees instead.
  std::optional<std::vector<std::uint8_t>> ReadTreePayload(std::string_view treeHash,
                                                           std::stop_token stop = {});
  // The tree store beside the database's folder (R/store/trees), made on first use.
  // InvalidOperationError when the database path has no such parent.
  ZstdTreeObjectStore& GetTreeStoreOrThrow();
  static std::optional<std::string> TryGetTreeStoreRootFromDbPath(std::string_view dbPath);

  // ----- Tree walks. Every stream validates its arguments when called and does its work lazily
  // as it is pulled; rows yielded before a failure stay delivered.

  // Every file, directory and symbolic link below `rootTreeHash` (the root itself is never a
  // row) that the selection picks, with its path from the root. A directory's entries come
  // together in stored order, then its subdirectories are walked last-first, depth first. A
  // directory stored as a tree file is streamed, never loaded whole. Every payload is checked
  // against its tree hash (InvalidDataError otherwise); the decoder accepts only names that are
  // one path component, and they are joined byte for byte: nothing is cleaned or rewritten.
  // Every tree must keep the listing rule (TreeListingRule: names unique and in order, no
  // ".kovra" at the root), else InvalidDataError naming the entry's path.
  // With `maxCounts`, the walk fails with InvalidDataError once it has read more files,
  // directories or links (selected or not) than those counts, so trees that share subtrees many
  // times over cannot expand without end.
  Generator<ManifestTreeEntryRow> EnumerateTreeEntries(
      std::string_view rootTreeHash, bool caseSensitive, ManifestDbSelection selection = {},
      std::stop_token stop = {}, std::optional<TreeStats> maxCounts = std::nullopt);
  // The same walk, with the same checks and failures, as views into the walk's own buffers:
  // nothing is allocated per entry, for readers that copy only what they keep.
  Generator<ManifestTreeEntryView> EnumerateTreeEntryViews(
      std::string_view rootTreeHash, bool caseSensitive, ManifestDbSelection selection = {},
      std::stop_token stop = {}, std::optional<TreeStats> maxCounts = std::nullopt);
  // Views of the walk of snapshot `seq` under its own case rule. With `bounded`, the walk is
  // bounded by the counts the snapshot's row records (see EnumerateTreeEntries), as every walk
  // that writes entries out must be.
  Generator<ManifestDirRow> EnumerateDirsFromTree(std::int64_t seq,
                                                  ManifestDbSelection selection = {},
                                                  std::stop_token stop = {}, bool bounded = false);
  Generator<ManifestFileRow> EnumerateFilesFromTree(std::int64_t seq,
                                                    ManifestDbSelection selection = {},
                                                    std::stop_token stop = {},
                                                    bool bounded = false);
  Generator<ManifestSymlinkRow> EnumerateSymlinksFromTree(std::int64_t seq,
                                                          ManifestDbSelection selection = {},
                                                          std::stop_token stop = {},
                                                          bool bounded = false);
  // Walks the whole tree of snapshot `seq`, bounded by the counts its row records, and fails
  // with InvalidDataError naming the snapshot when the files, folders and links found are not
  // those counts: a row whose root names another snapshot's tree, or trees damaged since.
  // Nothing to check for a row that records no counts. Extract and restore call it before they
  // write anything.
  void RequireRecordedCounts(std::int64_t seq, std::stop_token stop = {});
  // Every distinct tree hash reachable from the root, the root first. A hash is yielded before
  // its payload is read, so a damaged payload fails the pull after it.
  Generator<std::string> EnumerateReachableTreeHashes(std::int64_t seq, std::stop_token stop = {});
  Generator<std::string> EnumerateReachableTreeHashesFromRoot(std::string_view rootTreeHash,
                                                              std::stop_token stop = {});
  // The content hash of every file entry of every distinct tree reachable from the snapshot's
  // root: each tree is read once however often it is shared, so a content used at several
  // places may come more than once, and the cost follows the stored trees, not the expanded
  // snapshot.
  Generator<std::string> EnumerateReachableContentHashes(std::int64_t seq,
                                                         std::stop_token stop = {});
  // The chunks of one content in ascending ord.
  Generator<ManifestContentChunkRow> EnumerateContentChunks(std::string_view contentHash,
                                                            std::stop_token stop = {});
  // The chunks of every content of `contentHashes`, content after content in that order and each
  // in ascending ord, paired with the index of its content. One connection and one statement
  // serve the whole walk, so a walk over many contents does not pay a connection per content.
  // ArgumentNullError for a blank hash, before the walk.
  Generator<std::pair<std::size_t, ManifestContentChunkRow>> EnumerateContentChunksOf(
      std::vector<std::string> contentHashes, std::stop_token stop = {});

  // ----- Listing for comparison: all files, then all symbolic links, of snapshot `seq`, from
  // its trees or, on databases without tree payloads, from the per-file tables. Paths as stored.
  Generator<ManifestDiffEntryRow> EnumerateFilesAndSymlinksForDiff(
      std::int64_t seq, ManifestDbSelection selection = {}, bool caseSensitive = true,
      std::stop_token stop = {});

  // ----- The per-file tables of older databases, ordered by path_key when present, else path.
  Generator<ManifestDirRow> EnumerateDirs(std::int64_t seq, ManifestDbSelection selection = {},
                                          bool ignoreCase = false, std::stop_token stop = {});
  Generator<ManifestFileRow> EnumerateFiles(std::int64_t seq, ManifestDbSelection selection = {},
                                            bool ignoreCase = false, std::stop_token stop = {});

  // ----- Building blocks of the operations above.

  // A new read-only connection with query_only set, owned by the caller.
  SqliteConnection OpenConnection(std::stop_token stop = {});
  // The reader's schema description, probed on `connection` the first time and kept.
  ManifestDbSchemaInfo EnsureSchema(SqliteConnection& connection, std::stop_token stop = {});
  static ManifestDbSchemaInfo ProbeSchema(SqliteConnection& connection, std::stop_token stop = {});

 private:
  Generator<ManifestTreeEntryView> WalkTreeEntries(std::string rootTreeHash, bool caseSensitive,
                                                   ManifestDbSelection selection,
                                                   std::stop_token stop,
                                                   std::optional<TreeStats> maxCounts);
  // Each distinct tree once: its hash when `contentHashes` is false, otherwise the content
  // hashes of its file entries.
  Generator<std::string> WalkReachableTrees(std::optional<std::int64_t> seq,
                                            std::string rootTreeHash, bool contentHashes,
                                            std::stop_token stop);
  Generator<ManifestDirRow> ListDirsFromTree(std::int64_t seq, ManifestDbSelection selection,
                                             std::stop_token stop, bool bounded);
  Generator<ManifestFileRow> ListFilesFromTree(std::int64_t seq, ManifestDbSelection selection,
                                               std::stop_token stop, bool bounded);
  Generator<ManifestSymlinkRow> ListSymlinksFromTree(std::int64_t seq,
                                                     ManifestDbSelection selection,
                                                     std::stop_token stop, bool bounded);
  Generator<ManifestContentChunkRow> ListContentChunks(std::string contentHash,
                                                       std::stop_token stop);
  Generator<std::pair<std::size_t, ManifestContentChunkRow>> ListContentChunksOf(
      std::vector<std::string> contentHashes, std::stop_token stop);
  // The statement of a content's chunks, on `connection`; InvalidOperationError without them.
  SqliteStatement PrepareContentChunks(SqliteConnection& connection, std::stop_token stop);
  Generator<ManifestDiffEntryRow> ListForDiff(std::int64_t seq, ManifestDbSelection selection,
                                              bool caseSensitive, std::stop_token stop);
  Generator<ManifestDirRow> ListLegacyDirs(std::int64_t seq, ManifestDbSelection selection,
                                           bool ignoreCase, std::stop_token stop);
  Generator<ManifestFileRow> ListLegacyFiles(std::int64_t seq, ManifestDbSelection selection,
                                             bool ignoreCase, std::stop_token stop);
  // The snapshot's tree metadata; InvalidOperationError when its root tree hash is empty.
  ManifestSnapshotTreeMeta TreeMetaWithRoot(std::int64_t seq, std::stop_token stop);

  std::string dbPath_;
  std::mutex mutex_;  // guards the two members below
  std::optional<ManifestDbSchemaInfo> schema_;
  std::unique_ptr<ZstdTreeObjectStore> treeStore_;
};

}  // namespace kovra
