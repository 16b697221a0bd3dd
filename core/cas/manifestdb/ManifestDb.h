#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cas/manifestdb/RepositoryHistoryScan.h"
#include "core/cas/manifestdb/TreeStats.h"

namespace kovra {

class IIncrementalHasher;
class ManifestDbSnapshotWriter;
class SqliteConnection;

// The read-write owner of one connection to manifest.db, used by the commands that add history
// (save, scoped save, fuse). Opening brings the file to the current schema, removes snapshots left
// pending by a crash together with everything they introduced, and moves legacy deleted rows to
// snapshot_tombstones. Opening never drops data: a database whose recorded schema version is not
// the supported one is refused untouched.
//
// One flow uses the object at a time (it is not thread-safe). While a snapshot writer taken from
// it is alive, that writer's background thread owns the connection: Connection() and Dispose()
// refuse, and destroying the ManifestDb only gives up its share, so the connection closes when the
// writer is gone. Every write transaction begins with BEGIN IMMEDIATE; the connection waits up to
// 5000 ms for another process's lock. Across processes, writers exclude each other through the
// repository lock, which the cleanup of pending snapshots relies on.
class ManifestDb {
 public:
  // Opens or creates the database at `dbPath`, creating its folder. Throws ArgumentNullError
  // ("dbPath") for a blank path, UnsupportedSchemaError for an unsupported schema version (the file
  // is left byte-identical), IoError when the folder cannot be created, SqliteError for failures of
  // SQLite (the transaction in progress is rolled back). A database that is absent or empty is
  // created only when its repository holds no chunk file and no snapshot folder other than
  // `ownSnapshotFolder` (the folder the caller made for the snapshot it is about to write):
  // otherwise InvalidOperationError, and nothing on disk changes, since the history those
  // belong to was lost with the old database and must not be silently restarted.
  static std::unique_ptr<ManifestDb> Open(const std::string& dbPath,
                                          std::string_view ownSnapshotFolder = {});
  // When the database at `dbPath` is absent or empty while its repository still holds history (a
  // chunk file, or a snapshot folder other than `ownSnapshotFolder`): the sentence that says so,
  // naming one piece of that history. No result otherwise. Only reads.
  static std::optional<std::string> DescribeLostHistory(const std::string& dbPath,
                                                        std::string_view ownSnapshotFolder = {});
  // Words naming one trace of history the repository of `dbPath` holds outside the database ("the
  // chunk file '<path>'", "the snapshot folder '<path>'"), passing over the snapshot folders
  // `isOwn` claims for a run of kovra's own; no result when there is none. Only reads; throws
  // RepositoryDamageError for a link in place of a snapshot folder.
  static std::optional<std::string> FindHistoryOutside(
      const std::string& dbPath,
      const std::function<bool(const RepositoryHistoryScan::SnapshotFolder&)>& isOwn);

  ~ManifestDb();
  ManifestDb(const ManifestDb&) = delete;
  ManifestDb& operator=(const ManifestDb&) = delete;

  // Starts a snapshot writer on this database's connection; its background thread inserts the
  // pending snapshot row at once. `snapshotIdRoot` is the snapshot's folder (its path relative to
  // `workspaceRoot` is stored); `tripwireHasher` may be null, else the caller keeps it alive until
  // the writer is destroyed. Throws ObjectDisposedError ("ManifestDb") after Dispose,
  // InvalidOperationError while another writer is alive, ArgumentNullError for missing arguments.
  std::unique_ptr<ManifestDbSnapshotWriter> BeginSnapshotWriter(
      std::string_view workspaceRoot, std::string_view space, std::string_view snapshotId,
      std::string_view snapshotIdRoot, std::string_view version, std::int64_t createdUtcTicks,
      bool isWindows, IIncrementalHasher* tripwireHasher);

  // One side of a fuse as its row stands: NULL text reads as empty, NULL flags as false, a NULL
  // status as 0 and a NULL root tree hash as absent.
  struct FuseSnapshotRow {
    std::string Version;
    bool IsWindows = false;
    bool CaseSensitive = false;
    std::int32_t Status = 0;
    std::optional<std::string> RootTreeHash;
    std::string SnapshotId;
    // The file, folder and link counts the row records; absent when it records none.
    std::optional<TreeStats> RecordedCounts;
  };

  struct FuseOutcome {
    std::string SnapshotId;
    std::int64_t Seq = 0;
  };

  // Creates snapshot `newSnapshotId` in `outputSpace` whose tree is the union of the complete
  // snapshots `leftSeq` and `rightSeq`, the left one winning every name conflict (TreeFuseMerger).
  // Everything is checked before the write transaction begins; the pending row, the merged trees
  // and the completion are one BEGIN IMMEDIATE transaction, so the snapshot either exists
  // complete or not at all. No file content or chunk is read or written. Tree files created for
  // merged payloads over 4 MiB are deleted again when the transaction does not commit.
  // `snapshotRootRel` is the snapshot folder relative to the workspace; `version` falls back to
  // the left, then the right row's version.
  //
  // Throws ObjectDisposedError ("ManifestDb") after Dispose; ArgumentNullError naming
  // "outputSpace" or "newSnapshotId"; ArgumentOutOfRangeError naming "leftSeq" or "rightSeq"
  // below 1; InvalidOperationError for a missing or unfinished side, a side without a root tree,
  // mismatched is_windows or case_sensitive, an id that already exists, and the merger's
  // failures; OperationCanceledError when `stop` is requested (nothing is kept); SqliteError and
  // tree-store errors pass through after the rollback.
  FuseOutcome FuseSnapshots(std::string_view outputSpace, std::string_view newSnapshotId,
                            std::string_view snapshotRootRel, std::int64_t createdUtcTicks,
                            std::int64_t leftSeq, std::int64_t rightSeq,
                            const std::optional<std::string>& version, std::stop_token stop = {});
  // InvalidOperationError "Snapshot not found in manifest.db. seq=<seq>." when there is no row.
  FuseSnapshotRow ReadSnapshotForFuse(std::int64_t seq);
  bool SnapshotIdExists(std::string_view space, std::string_view snapshotId);

  // The connection, for operations that run directly on it (fuse). Throws ObjectDisposedError
  // ("ManifestDb") after Dispose and InvalidOperationError while a snapshot writer is alive.
  SqliteConnection& Connection();

  // Closes the connection the first time; later calls do nothing. Throws InvalidOperationError
  // while a snapshot writer is alive, since its background thread is using the connection.
  void Dispose();

  const std::string& DbPath() const noexcept { return dbPath_; }

  // The tree store root that belongs to a database path: the folder two levels up joined with
  // "trees" (R/store/manifests/manifest.db gives R/store/trees). No result for a path without
  // two parent folders.
  static std::optional<std::string> TryGetTreeStoreRootFromDbPath(std::string_view dbPath);

  // Deletes the tree files of `treeHashes` under `treeStoreRoot`, best effort: a file that cannot
  // be deleted stays and the rest are still tried. A hash that is not hexadecimal text names no
  // tree file and is skipped, so a damaged row cannot point the deletion outside the store.
  static void DeleteTreeFilesBestEffort(std::string_view treeStoreRoot,
                                        std::span<const std::string> treeHashes) noexcept;

 private:
  ManifestDb(std::shared_ptr<SqliteConnection> connection, std::string dbPath);

  static void ApplySchema(SqliteConnection& connection);
  static void EnsureTreesFirstSeenSeqColumn(SqliteConnection& connection);
  static bool ColumnExists(SqliteConnection& connection, std::string_view table,
                           std::string_view column);
  static void RefuseNewDatabaseOverHistory(const std::string& dbPath,
                                           std::string_view ownSnapshotFolder);
  static void CleanupIncompleteSnapshots(SqliteConnection& connection);
  static void DeletePendingSnapshotFoldersBestEffort(
      std::string_view dbPath, const std::vector<std::pair<std::string, std::string>>& folders);
  static void CleanupExternalTreeFilesBestEffort(std::string_view dbPath,
                                                 const SqliteConnection& connection,
                                                 std::span<const std::string> treeHashes);
  static void MigrateLegacySnapshotTombstones(SqliteConnection& connection) noexcept;

  void EnsureUsable() const;
  // The status-0 row a fuse completes in the same transaction, which the caller has open; its seq.
  std::int64_t InsertPendingSnapshotRow(std::string_view space,
                                        std::string_view snapshotId, std::string_view version,
                                        std::string_view snapshotRootRel, bool isWindows,
                                        bool caseSensitive, std::int64_t createdUtcTicks);

  // Shared with a live snapshot writer so that either may end first.
  std::shared_ptr<SqliteConnection> connection_;
  // Set by a snapshot writer for its lifetime.
  std::shared_ptr<std::atomic<bool>> writerActive_;
  std::string dbPath_;
};

}  // namespace kovra
