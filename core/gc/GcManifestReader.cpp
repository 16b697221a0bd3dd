#include "core/gc/GcManifestReader.h"

#include <sys/stat.h>

#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/cas/manifestdb/RepositoryHistoryScan.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {

namespace {

SqliteConnection OpenPrepared(const std::string& path, std::stop_token stop) {
  if (AsciiText::IsBlank(path)) throw ArgumentError("manifestDbPath is required.", "manifestDbPath");
  ThrowIfCancellationRequested(stop);
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  ManifestDbSchemaVersion::RequireSupported(connection);
  GcManifestReader::SetReadOnlyPragmas(connection);
  GcManifestReader::EnsureRequiredTablesExist(connection);
  return connection;
}

GcManifestReader::TombstoneStats ReadStats(SqliteConnection& connection, std::string_view sql) {
  auto statement = connection.Prepare(sql);
  GcManifestReader::TombstoneStats stats;
  if (statement.Step()) {
    stats.Count = statement.IsNull(0) ? 0 : statement.GetInt64(0);
    stats.MinSeq = statement.IsNull(1) ? 0 : statement.GetInt64(1);
    stats.MaxSeq = statement.IsNull(2) ? 0 : statement.GetInt64(2);
  }
  return stats;
}

}  // namespace

void GcManifestReader::SetReadOnlyPragmas(SqliteConnection& connection) {
  connection.Execute("PRAGMA busy_timeout=5000;PRAGMA query_only=ON;");
}

void GcManifestReader::EnsureRequiredTablesExist(SqliteConnection& connection) {
  const auto count = connection.QueryInt64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
      "('snapshots','trees','content_chunks');");
  if (!count || *count <= 2) {
    throw InvalidOperationError(
        "manifest.db schema is missing required tables ('snapshots', 'trees', and/or "
        "'content_chunks'). The workspace may be corrupted or not migrated.");
  }
}

std::int64_t GcManifestReader::GetManifestDbBytesBestEffort(const std::string& manifestDbPath) {
  struct stat st {};
  if (manifestDbPath.empty() || ::stat(manifestDbPath.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

std::vector<std::int64_t> GcManifestReader::ReadFinalizedSnapshotSeqs(
    const std::string& manifestDbPath, std::stop_token stop) {
  SqliteConnection connection = OpenPrepared(manifestDbPath, stop);
  auto statement = connection.Prepare(
      "SELECT seq FROM snapshots WHERE status = 1 AND root_tree_hash IS NOT NULL AND "
      "length(root_tree_hash) > 0 ORDER BY seq;");
  std::vector<std::int64_t> seqs;
  seqs.reserve(64);
  while (statement.Step()) {
    ThrowIfCancellationRequested(stop);
    if (!statement.IsNull(0)) seqs.push_back(statement.GetInt64(0));
  }
  return seqs;
}

GcManifestReader::TombstoneStats GcManifestReader::ReadTombstonedSnapshotStats(
    const std::string& manifestDbPath, std::stop_token stop) {
  SqliteConnection connection = OpenPrepared(manifestDbPath, stop);
  if (!connection.TableExists("snapshot_tombstones")) {
    // Databases from before the tombstone table mark deleted snapshots with status 2.
    return ReadStats(connection,
                     "SELECT COUNT(*), MIN(seq), MAX(seq) FROM snapshots WHERE status = 2 AND "
                     "root_tree_hash IS NOT NULL AND length(root_tree_hash) > 0;");
  }
  return ReadStats(connection,
                   "SELECT COUNT(*), MIN(seq), MAX(seq) FROM snapshot_tombstones WHERE "
                   "root_tree_hash IS NOT NULL AND length(root_tree_hash) > 0;");
}

std::vector<std::string> GcManifestReader::ListSnapshotFoldersWithoutRow(
    const std::string& manifestDbPath, const std::string& snapshotsRoot, std::stop_token stop) {
  const auto folders = RepositoryHistoryScan::ListSnapshotFolders(snapshotsRoot);
  std::vector<std::string> orphans;
  if (folders.empty()) return orphans;
  SqliteConnection connection = OpenPrepared(manifestDbPath, stop);
  // A deleted snapshot is described by its tombstone; its folder is normally gone already.
  auto statement = connection.Prepare(
      connection.TableExists("snapshot_tombstones")
          ? "SELECT 1 FROM snapshots WHERE space = $space AND snapshot_id = $id UNION ALL "
            "SELECT 1 FROM snapshot_tombstones WHERE space = $space AND snapshot_id = $id LIMIT 1;"
          : "SELECT 1 FROM snapshots WHERE space = $space AND snapshot_id = $id LIMIT 1;");
  for (const auto& folder : folders) {
    ThrowIfCancellationRequested(stop);
    statement.Reset();
    statement.Bind(1, folder.Space).Bind(2, folder.SnapshotId);
    if (!statement.Step()) orphans.push_back(folder.Path);
  }
  statement.Reset();
  return orphans;
}

}  // namespace kovra
