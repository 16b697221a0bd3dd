#include "core/repair/database/RepairDbSchema.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <map>

#include "core/common/AsciiText.h"
#include "core/common/CrashPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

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

// Name and definition of every table and index of `connection`'s schema, as SQLite keeps them.
std::map<std::string, std::string> RepairSchemaObjects(SqliteConnection& connection) {
  std::map<std::string, std::string> objects;
  SqliteStatement query = connection.Prepare(
      "SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type IN ('table', 'index') "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';");
  while (query.Step()) objects.emplace(query.GetText(0), query.GetText(1));
  return objects;
}

// Whether a version-0 file holds nothing but a part of this schema, every object exactly as the
// creation script makes it, without a single row: what a creation stopped before it set the
// version leaves. Such a file is finished; anything else of version 0 is someone else's data.
bool IsUnfinishedRepairSchema(SqliteConnection& connection) {
  SqliteConnection reference(":memory:", SqliteConnection::Mode::ReadWriteCreate);
  RepairDbSchema::CreateSchema(reference);
  const auto expected = RepairSchemaObjects(reference);
  for (const auto& [name, sql] : RepairSchemaObjects(connection)) {
    const auto own = expected.find(name);
    if (own == expected.end() || own->second != sql) return false;
  }
  for (const auto& [name, sql] : expected) {
    if (sql.starts_with("CREATE TABLE") && connection.TableExists(name) &&
        connection.QueryInt64(fmt::format("SELECT 1 FROM \"{}\" LIMIT 1;", name))) {
      return false;
    }
  }
  return !connection.TableExists("sqlite_sequence") ||
         !connection.QueryInt64("SELECT 1 FROM sqlite_sequence LIMIT 1;");
}

// What a look at the file, without changing it, says about it.
enum class FoundSchema { Current, New, Unknown };

FoundSchema Inspect(const std::string& path) {
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  const std::int64_t version = RepairDbSchema::ReadUserVersion(connection);
  if (version == RepairDbSchema::kSchemaVersion) return FoundSchema::Current;
  if (version == 0 && IsUnfinishedRepairSchema(connection)) return FoundSchema::New;
  return FoundSchema::Unknown;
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
  FoundSchema found = FoundSchema::New;
  if (RepairDbFileExists(path)) {
    // Checked before anything writes to the file: a database this build does not know (a newer
    // one, or an older layout) keeps its data.
    found = Inspect(path);
    if (found == FoundSchema::Unknown) ThrowUnsupported(path);
  } else {
    DurableFiles::EnsureDirectories(DurableFiles::ParentOf(path));
  }
  SqliteConnection connection(path, SqliteConnection::Mode::ReadWriteCreate);
  connection.Execute("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  // The tables, the indexes and the version are one commit: a process killed on the way leaves
  // either no schema or all of it, never a file that later runs would refuse.
  SqliteTransaction transaction(connection);
  CreateSchema(connection);
  // A current file is not written to again.
  if (found != FoundSchema::Current) SetUserVersion(connection, kSchemaVersion);
  CrashPoint::BeforeDurableStep();
  transaction.Commit();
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
