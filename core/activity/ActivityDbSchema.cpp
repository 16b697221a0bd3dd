#include "core/activity/ActivityDbSchema.h"

#include <sys/stat.h>

#include <string>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace {

constexpr std::string_view kCreateSchema =
    "CREATE TABLE IF NOT EXISTS activity_entries ("
    "  id TEXT PRIMARY KEY,"
    "  started_utc_ticks INTEGER NOT NULL,"
    "  ended_utc_ticks INTEGER NOT NULL,"
    "  duration_ms INTEGER NOT NULL,"
    "  command_line TEXT NOT NULL,"
    "  result TEXT NOT NULL,"
    "  exit_code INTEGER NOT NULL,"
    "  error_message TEXT NULL,"
    "  prev_hash TEXT NOT NULL,"
    "  entry_hash TEXT NOT NULL"
    ");"
    "CREATE INDEX IF NOT EXISTS ix_activity_entries_started_id"
    "  ON activity_entries(started_utc_ticks DESC, id DESC);"
    "CREATE TABLE IF NOT EXISTS activity_meta ("
    "  key TEXT PRIMARY KEY,"
    "  value TEXT NOT NULL"
    ");";

std::string CheckedPath(std::string_view activityDbPath) {
  if (AsciiText::IsBlank(activityDbPath)) {
    throw ArgumentError("Activity DB path must not be null or empty.", "activityDbPath");
  }
  return std::string(activityDbPath);
}

std::int64_t ReadUserVersion(SqliteConnection& connection) {
  return connection.QueryInt64("PRAGMA user_version;").value_or(0);
}

void RefuseUnknownVersion(std::int64_t version, const std::string& path) {
  if (version != 0 && version != ActivityDbSchema::kCurrentVersion) {
    throw UnsupportedSchemaError(
        fmt::format("Activity DB schema version is not supported: {}", path));
  }
}

bool SchemaObjectsExist(SqliteConnection& connection) {
  return connection
             .QueryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                         "('activity_entries', 'activity_meta', "
                         "'ix_activity_entries_started_id');")
             .value_or(0) == 3;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

void ActivityDbSchema::Ensure(std::string_view activityDbPath) {
  const std::string path = CheckedPath(activityDbPath);
  const std::string parent = DurableFiles::ParentOf(path);
  if (parent != ".") DurableFiles::EnsureDirectories(parent);

  SqliteConnection connection(path, SqliteConnection::Mode::ReadWriteCreate);
  connection.SetBusyTimeout(5000);
  // The version is checked before anything is written: a log of another version stays untouched.
  RefuseUnknownVersion(ReadUserVersion(connection), path);
  connection.Execute("PRAGMA journal_mode=WAL;");
  if (ReadUserVersion(connection) == kCurrentVersion && SchemaObjectsExist(connection)) return;

  // Processes that record runs at the same time may all find a new file; the write lock makes one
  // of them create the schema and the others see it.
  SqliteTransaction transaction(connection);
  RefuseUnknownVersion(ReadUserVersion(connection), path);
  connection.Execute(kCreateSchema);
  connection.Execute(fmt::format("PRAGMA user_version={};", kCurrentVersion));
  transaction.Commit();
}

bool ActivityDbSchema::IsCurrentExisting(std::string_view activityDbPath) {
  const std::string path = CheckedPath(activityDbPath);
  if (!FileExists(path)) return false;
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(5000);
  return ReadUserVersion(connection) == kCurrentVersion;
}

void ActivityDbSchema::RequireCurrentExisting(std::string_view activityDbPath) {
  const std::string path = CheckedPath(activityDbPath);
  if (!FileExists(path)) throw FileNotFoundError("Activity DB not found.");
  if (!IsCurrentExisting(path)) {
    throw UnsupportedSchemaError(
        fmt::format("Activity DB schema version is not supported: {}", path));
  }
}

}  // namespace kovra
