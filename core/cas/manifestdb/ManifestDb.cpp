#include "core/cas/manifestdb/ManifestDb.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/cas/ChunkFileLayout.h"
#include "core/cas/manifestdb/ManifestDbSchema.h"
#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/cas/manifestdb/NoteOnlySnapshotFolder.h"
#include "core/cas/manifestdb/RepositoryHistoryScan.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

std::unique_ptr<ManifestDb> ManifestDb::Open(const std::string& dbPath,
                                             std::string_view ownSnapshotFolder) {
  if (AsciiText::IsBlank(dbPath)) {
    throw ArgumentNullError("The manifest database path must not be blank.", "dbPath");
  }
  RefuseNewDatabaseOverHistory(dbPath, ownSnapshotFolder);
  const std::string folder = DurableFiles::ParentOf(dbPath);
  if (folder != ".") DurableFiles::EnsureDirectories(folder);

  auto connection =
      std::make_shared<SqliteConnection>(dbPath, SqliteConnection::Mode::ReadWriteCreate);
  connection->Execute("PRAGMA foreign_keys=ON;");
  connection->Execute("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs) + ";");
  // Switching to WAL rewrites the file header, so the version test runs first: a database this
  // program cannot read must be refused without a single byte of it changing.
  ManifestDbSchemaVersion::RequireSupported(*connection);
  connection->Execute("PRAGMA journal_mode=WAL;");
  connection->Execute("PRAGMA synchronous=NORMAL;");
  connection->Execute("PRAGMA temp_store=MEMORY;");
  // The writer inserts random 64-digit hashes into four indexes; with SQLite's default 2 MB page
  // cache a large save spends most of its time re-reading index pages. A larger cache fills with
  // index pages of a large repository and grows with its file count, so it stays at 16 MB: the
  // pages it cannot hold come back from the operating system's cache. The cache is per
  // connection memory only and changes nothing in the file.
  connection->Execute("PRAGMA cache_size=-16384;");

  ApplySchema(*connection);
  CleanupIncompleteSnapshots(*connection);
  MigrateLegacySnapshotTombstones(*connection);
  return std::unique_ptr<ManifestDb>(new ManifestDb(std::move(connection), dbPath));
}

ManifestDb::ManifestDb(std::shared_ptr<SqliteConnection> connection, std::string dbPath)
    : connection_(std::move(connection)),
      writerActive_(std::make_shared<std::atomic<bool>>(false)),
      dbPath_(std::move(dbPath)) {}

ManifestDb::~ManifestDb() = default;

std::unique_ptr<ManifestDbSnapshotWriter> ManifestDb::BeginSnapshotWriter(
    std::string_view workspaceRoot, std::string_view space, std::string_view snapshotId,
    std::string_view snapshotIdRoot, std::string_view version, std::int64_t createdUtcTicks,
    bool isWindows, IIncrementalHasher* tripwireHasher) {
  EnsureUsable();
  writerActive_->store(true);
  try {
    return std::unique_ptr<ManifestDbSnapshotWriter>(new ManifestDbSnapshotWriter(
        connection_, writerActive_, workspaceRoot, space, snapshotId, snapshotIdRoot, version,
        createdUtcTicks, isWindows, tripwireHasher));
  } catch (...) {
    writerActive_->store(false);
    throw;
  }
}

SqliteConnection& ManifestDb::Connection() {
  EnsureUsable();
  return *connection_;
}

void ManifestDb::Dispose() {
  if (!connection_) return;
  if (writerActive_->load()) {
    throw InvalidOperationError(fmt::format(
        "The manifest database '{}' cannot be closed while a snapshot writer is using it; "
        "complete or destroy the writer first.",
        dbPath_));
  }
  connection_.reset();
}

void ManifestDb::EnsureUsable() const {
  if (!connection_) throw ObjectDisposedError("Cannot access a disposed object 'ManifestDb'.");
  if (writerActive_->load()) {
    throw InvalidOperationError(fmt::format(
        "The manifest database '{}' is in use by a snapshot writer.", dbPath_));
  }
}

std::optional<std::string> ManifestDb::TryGetTreeStoreRootFromDbPath(std::string_view dbPath) {
  const std::filesystem::path manifests = std::filesystem::path(dbPath).parent_path();
  if (AsciiText::IsBlank(manifests.string())) return std::nullopt;
  const std::filesystem::path store = manifests.parent_path();
  if (AsciiText::IsBlank(store.string())) return std::nullopt;
  return KovraPaths::Combine(store.string(), "trees");
}

void ManifestDb::DeleteTreeFilesBestEffort(std::string_view treeStoreRoot,
                                           std::span<const std::string> treeHashes) noexcept {
  const ChunkFileLayout trees = ChunkFileLayout::ForTrees(std::string(treeStoreRoot));
  // Reached from the store's folders: a link planted among them is removed, never followed.
  const ConfinedStore store(std::string(treeStoreRoot), ConfinedStore::FolderKeeping::KeepOpened);
  for (const std::string& hash : treeHashes) {
    if (hash.empty() || !AsciiText::IsHex(hash)) continue;
    try {
      const auto path = trees.TryPathOf(hash);
      // A file that is already gone or cannot be removed is left to garbage collection.
      if (path) store.RemoveQuietly(*path);
    } catch (...) {
    }
  }
}

void ManifestDb::ApplySchema(SqliteConnection& connection) {
  SqliteTransaction tx(connection);
  for (const std::string& statement : ManifestDbSchema::Statements()) {
    connection.Execute(statement);
  }
  EnsureTreesFirstSeenSeqColumn(connection);
  tx.Commit();
}

void ManifestDb::EnsureTreesFirstSeenSeqColumn(SqliteConnection& connection) {
  if (!ColumnExists(connection, "trees", "first_seen_seq")) {
    connection.Execute("ALTER TABLE trees ADD COLUMN first_seen_seq INTEGER NULL;");
  }
  connection.Execute(
      "CREATE INDEX IF NOT EXISTS ix_trees_first_seen ON trees(first_seen_seq, tree_hash);");
}

bool ManifestDb::ColumnExists(SqliteConnection& connection, std::string_view table,
                              std::string_view column) {
  // SQLite matches column names ignoring ASCII case, so the probe does too.
  SqliteStatement query =
      connection.Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE;");
  query.Bind(1, table).Bind(2, column);
  return query.Step();
}

void ManifestDb::RefuseNewDatabaseOverHistory(const std::string& dbPath,
                                              std::string_view ownSnapshotFolder) {
  const auto lost = DescribeLostHistory(dbPath, ownSnapshotFolder);
  if (!lost) return;
  throw InvalidOperationError(fmt::format(
      "{} A new manifest.db would start a new history beside it, and gc would then delete the "
      "chunks of the old snapshots. Nothing was changed. Put the lost manifest.db back (from a "
      "backup or a copy) before saving again.",
      *lost));
}

std::optional<std::string> ManifestDb::DescribeLostHistory(const std::string& dbPath,
                                                           std::string_view ownSnapshotFolder) {
  // A link or special file in place of the database is no absent database: its opening refuses
  // it, naming what stands there.
  std::optional<RepositoryFolders::Reached> at;
  try {
    at.emplace(RepositoryFolders::Reach(dbPath));
  } catch (const FileNotFoundError&) {
    // No manifests folder: no database either.
  }
  struct stat info {};
  if (at && ::fstatat(at->Folder(), at->Name(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(info.st_mode) || info.st_size > 0)) {
    return std::nullopt;
  }
  const auto evidence = FindHistoryOutside(
      dbPath, [&](const RepositoryHistoryScan::SnapshotFolder& folder) {
        return folder.Path == ownSnapshotFolder;
      });
  if (!evidence) return std::nullopt;
  return fmt::format(
      "The manifest database '{}' is absent or empty, but the repository still holds history "
      "({}).",
      dbPath, *evidence);
}

std::optional<std::string> ManifestDb::FindHistoryOutside(
    const std::string& dbPath,
    const std::function<bool(const RepositoryHistoryScan::SnapshotFolder&)>& isOwn) {
  // R/store/manifests/manifest.db: the repository root is three folders up.
  const std::filesystem::path root =
      std::filesystem::path(dbPath).parent_path().parent_path().parent_path();
  if (root.empty()) return std::nullopt;
  if (const auto chunk = RepositoryHistoryScan::FindChunkFile((root / "store" / "cas").string())) {
    return fmt::format("the chunk file '{}'", *chunk);
  }
  for (const auto& folder :
       RepositoryHistoryScan::ListSnapshotFolders((root / "snapshots").string())) {
    if (!isOwn(folder)) return fmt::format("the snapshot folder '{}'", folder.Path);
  }
  return std::nullopt;
}

void ManifestDb::CleanupIncompleteSnapshots(SqliteConnection& connection) {
  std::vector<std::string> fileStoredTrees;
  std::vector<std::pair<std::string, std::string>> pendingFolders;
  {
    SqliteTransaction tx(connection);
    SqliteStatement pending =
        connection.Prepare("SELECT space, snapshot_id FROM snapshots WHERE status = 0;");
    while (pending.Step()) {
      if (!pending.IsNull(0) && !pending.IsNull(1)) {
        pendingFolders.emplace_back(pending.GetText(0), pending.GetText(1));
      }
    }
    SqliteStatement trees = connection.Prepare(
        "SELECT tree_hash FROM trees WHERE first_seen_seq IN "
        "(SELECT seq FROM snapshots WHERE status = 0) AND length(payload)=0;");
    while (trees.Step()) {
      if (!trees.IsNull(0)) fileStoredTrees.push_back(trees.GetText(0));
    }
    connection.Execute(
        "DELETE FROM contents WHERE first_seen_seq IN (SELECT seq FROM snapshots WHERE status = 0);");
    connection.Execute(
        "DELETE FROM trees WHERE first_seen_seq IN (SELECT seq FROM snapshots WHERE status = 0);");
    connection.Execute("DELETE FROM snapshots WHERE status = 0;");
    tx.Commit();
  }
  CleanupExternalTreeFilesBestEffort({}, connection, fileStoredTrees);
  DeletePendingSnapshotFoldersBestEffort(connection.Path(), pendingFolders);
}

void ManifestDb::DeletePendingSnapshotFoldersBestEffort(
    std::string_view dbPath, const std::vector<std::pair<std::string, std::string>>& folders) {
  // A folder without its row would look like history this database lost (gc refuses to run
  // beside one), so the folder of a snapshot that never completed goes with its row, but only
  // while it holds nothing but its note: anything more is left for the user to look at.
  const std::filesystem::path root =
      std::filesystem::path(dbPath).parent_path().parent_path().parent_path();
  if (root.empty()) return;
  for (const auto& [space, snapshotId] : folders) {
    try {
      KovraPaths::EnsureValidName(space, "space");
      KovraPaths::EnsureValidName(snapshotId, "snapshotId");
    } catch (const ArgumentError&) {
      continue;  // A name that cannot be a folder names none.
    }
    const UniqueDir spaceFolder = UniqueDir::Open((root / "snapshots" / space).string(), true);
    if (spaceFolder.IsOpen()) NoteOnlySnapshotFolder::RemoveIfOnlyNote(spaceFolder.Fd(), snapshotId);
  }
}

void ManifestDb::CleanupExternalTreeFilesBestEffort(std::string_view dbPath,
                                                    const SqliteConnection& connection,
                                                    std::span<const std::string> treeHashes) {
  if (treeHashes.empty()) return;
  const auto root = TryGetTreeStoreRootFromDbPath(
      AsciiText::IsBlank(dbPath) ? std::string_view(connection.Path()) : dbPath);
  if (!root) return;
  DeleteTreeFilesBestEffort(*root, treeHashes);
}

void ManifestDb::MigrateLegacySnapshotTombstones(SqliteConnection& connection) noexcept {
  try {
    SqliteTransaction tx(connection);
    if (!connection.QueryInt64(
            "SELECT 1 FROM sqlite_master WHERE type='table' AND name='snapshots' LIMIT 1;")) {
      tx.Commit();
      return;
    }
    connection.Execute(ManifestDbSchema::CreateSnapshotTombstonesTable());
    if (!ColumnExists(connection, "snapshots", "status")) {
      tx.Commit();
      return;
    }
    SqliteStatement copy = connection.Prepare(
        "INSERT OR IGNORE INTO snapshot_tombstones(seq, space, snapshot_id, version, "
        "snapshot_root_rel, is_windows, case_sensitive, created_utc_ticks, deleted_utc_ticks, "
        "root_tree_hash, file_count, dir_count, symlink_count, total_bytes) "
        "SELECT seq, space, snapshot_id, version, snapshot_root_rel, is_windows, case_sensitive, "
        "created_utc_ticks, $deleted, root_tree_hash, file_count, dir_count, symlink_count, "
        "total_bytes FROM snapshots WHERE status = 2;");
    copy.Bind(copy.ParameterIndex("$deleted"), UtcTicks::Now());
    copy.Run();
    connection.Execute("DELETE FROM snapshots WHERE status = 2;");
    tx.Commit();
  } catch (...) {
    // Best effort: the transaction rolled back, the legacy rows stay, and opening goes on.
  }
}

}  // namespace kovra
