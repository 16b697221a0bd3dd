#include "core/repair/RepairDbSchema.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/common/AsciiText.h"
#include "core/common/DurableFiles.h"
#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {
namespace {

constexpr std::string_view kCreateSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS RepairSet (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_snapshot_id TEXT NOT NULL,
  space TEXT NOT NULL,
  source_fingerprint BLOB NOT NULL,
  source_chunk_count INTEGER NOT NULL,
  source_total_bytes INTEGER NOT NULL,
  source_cas_physical_bytes INTEGER NOT NULL,
  repair_shard_bytes INTEGER NOT NULL DEFAULT 0,
  padding_bytes INTEGER NOT NULL DEFAULT 0,
  segment_padding_bytes INTEGER NOT NULL DEFAULT 0,
  group_count INTEGER NOT NULL DEFAULT 0,
  data_shard_count INTEGER NOT NULL DEFAULT 0,
  parity_shard_count INTEGER NOT NULL DEFAULT 0,
  virtual_zero_count INTEGER NOT NULL DEFAULT 0,
  source_verified_at TEXT NOT NULL,
  source_state TEXT NOT NULL,
  strategy_id TEXT NOT NULL,
  algorithm_id TEXT NOT NULL,
  algorithm_version INTEGER NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  completed_at TEXT NULL
);
CREATE TABLE IF NOT EXISTS RepairGroup (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_key BLOB NOT NULL,
  coding_kind TEXT NOT NULL,
  data_slot_count INTEGER NOT NULL,
  parity_slot_count INTEGER NOT NULL,
  actual_data_count INTEGER NOT NULL,
  virtual_zero_count INTEGER NOT NULL,
  shard_size INTEGER NOT NULL,
  segment_size INTEGER NOT NULL,
  source_cas_bytes INTEGER NOT NULL,
  padded_data_bytes INTEGER NOT NULL,
  repair_shard_bytes INTEGER NOT NULL,
  padding_bytes INTEGER NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(group_key)
);
CREATE TABLE IF NOT EXISTS RepairGroupMember (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id INTEGER NOT NULL,
  member_index INTEGER NOT NULL,
  chunk_hash BLOB NULL,
  source_length INTEGER NOT NULL,
  compressed_length INTEGER NOT NULL,
  is_virtual_zero INTEGER NOT NULL,
  FOREIGN KEY(group_id) REFERENCES RepairGroup(id) ON DELETE CASCADE,
  UNIQUE(group_id, member_index)
);
CREATE TABLE IF NOT EXISTS RepairShard (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id INTEGER NOT NULL,
  shard_index INTEGER NOT NULL,
  shard_hash BLOB NOT NULL,
  shard_length INTEGER NOT NULL,
  status TEXT NOT NULL,
  FOREIGN KEY(group_id) REFERENCES RepairGroup(id) ON DELETE CASCADE,
  UNIQUE(group_id, shard_index)
);
CREATE TABLE IF NOT EXISTS RepairSetGroup (
  repair_set_id INTEGER NOT NULL,
  group_id INTEGER NOT NULL,
  FOREIGN KEY(repair_set_id) REFERENCES RepairSet(id) ON DELETE CASCADE,
  FOREIGN KEY(group_id) REFERENCES RepairGroup(id) ON DELETE CASCADE,
  PRIMARY KEY(repair_set_id, group_id)
);
CREATE TABLE IF NOT EXISTS RepairSetChunk (
  repair_set_id INTEGER NOT NULL,
  chunk_hash BLOB NOT NULL,
  group_id INTEGER NOT NULL,
  member_index INTEGER NOT NULL,
  FOREIGN KEY(repair_set_id) REFERENCES RepairSet(id) ON DELETE CASCADE,
  FOREIGN KEY(group_id) REFERENCES RepairGroup(id) ON DELETE CASCADE,
  PRIMARY KEY(repair_set_id, chunk_hash)
);
CREATE TABLE IF NOT EXISTS RepairRunLog (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  repair_set_id INTEGER NOT NULL,
  source_snapshot_id TEXT NOT NULL,
  source_chunk_hash BLOB NOT NULL,
  source_chunk_length INTEGER NOT NULL,
  old_state TEXT NOT NULL,
  status TEXT NOT NULL,
  reason TEXT NULL,
  repaired_at TEXT NOT NULL,
  FOREIGN KEY(repair_set_id) REFERENCES RepairSet(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_repair_set_source_snapshot
  ON RepairSet(space, source_snapshot_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_repair_set_unique_complete_source
  ON RepairSet(space, source_snapshot_id, source_fingerprint, algorithm_id, algorithm_version)
  WHERE status = 'complete';
)sql";

void RequirePath(std::string_view repairDbPath) {
  if (AsciiText::IsBlank(repairDbPath)) {
    throw ArgumentError("Repair DB path must not be null or empty.", "repairDbPath");
  }
}

bool RepairDbFileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

[[noreturn]] void ThrowUnsupported(const std::string& path) {
  throw UnsupportedSchemaError("Repair DB schema version is not supported: " + path);
}

// What a look at the file, without changing it, says about it.
struct Found {
  std::int64_t Version = 0;
  bool HasTables = false;
};

Found Inspect(const std::string& path) {
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  Found found;
  found.Version = RepairDbSchema::ReadUserVersion(connection);
  found.HasTables =
      connection.QueryInt64("SELECT 1 FROM sqlite_master WHERE type='table' LIMIT 1;").has_value();
  return found;
}

}  // namespace

std::int64_t RepairDbSchema::ReadUserVersion(SqliteConnection& connection) {
  return connection.QueryInt64("PRAGMA user_version;").value_or(0);
}

void RepairDbSchema::SetUserVersion(SqliteConnection& connection, std::int64_t version) {
  connection.Execute(fmt::format("PRAGMA user_version={};", version));
}

void RepairDbSchema::CreateSchema(SqliteConnection& connection) {
  connection.Execute(kCreateSchemaSql);
}

void RepairDbSchema::Ensure(std::string_view repairDbPath) {
  RequirePath(repairDbPath);
  const std::string path(repairDbPath);
  if (RepairDbFileExists(path)) {
    // Checked before anything writes to the file: a database this build does not know (a newer
    // one, or an older layout) keeps its data.
    const Found found = Inspect(path);
    if (found.Version != kSchemaVersion && (found.Version != 0 || found.HasTables)) {
      ThrowUnsupported(path);
    }
  } else {
    DurableFiles::EnsureDirectories(DurableFiles::ParentOf(path));
  }
  SqliteConnection connection(path, SqliteConnection::Mode::ReadWriteCreate);
  connection.Execute("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  CreateSchema(connection);
  // A current file is not written to again.
  if (ReadUserVersion(connection) != kSchemaVersion) SetUserVersion(connection, kSchemaVersion);
}

bool RepairDbSchema::IsCurrentExisting(std::string_view repairDbPath) {
  RequirePath(repairDbPath);
  const std::string path(repairDbPath);
  if (!RepairDbFileExists(path)) return false;
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  return ReadUserVersion(connection) == kSchemaVersion;
}

void RepairDbSchema::RequireCurrentExisting(std::string_view repairDbPath) {
  RequirePath(repairDbPath);
  const std::string path(repairDbPath);
  if (!RepairDbFileExists(path)) {
    throw FileNotFoundError(fmt::format("Repair DB not found. Missing file: '{}'.", path));
  }
  if (!IsCurrentExisting(path)) ThrowUnsupported(path);
}

}  // namespace kovra
