#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

class SqliteConnection;

// The schema of repair.db (version 1, kept in user_version) and the checks that keep a build from
// reading or writing a repair.db it does not know. Stateless; safe from any thread.
//
// Nothing here ever drops repair data: a file of another version, or a version-0 file that
// already holds tables, is refused with UnsupportedSchemaError "Repair DB schema version is not
// supported: <path>" and left byte for byte as it was (it is only read, before any pragma that
// rewrites its header). Only a new file gets the schema: a missing or empty one, or one of version
// 0 that holds nothing but a part of this very schema and no row (what a creation cut short by an
// older build left). The schema and its version are written in one transaction.
class RepairDbSchema {
 public:
  static constexpr std::int64_t kSchemaVersion = 1;

  // Creates the folder and file when missing, then brings a new file to version 1 (WAL journal,
  // the seven tables and two indexes, one commit); on a current file it adds only what is missing
  // and keeps every row. ArgumentError "Repair DB path must not be null or empty." ("repairDbPath");
  // UnsupportedSchemaError as above; SqliteError when the file cannot be used.
  static void Ensure(std::string_view repairDbPath);
  // Whether the file exists and records version 1 (read-only; the SQLite error of an unreadable
  // file propagates).
  static bool IsCurrentExisting(std::string_view repairDbPath);
  // FileNotFoundError "Repair DB not found. ..." for a missing file; UnsupportedSchemaError as
  // above for any other version.
  static void RequireCurrentExisting(std::string_view repairDbPath);

  static std::int64_t ReadUserVersion(SqliteConnection& connection);
  static void SetUserVersion(SqliteConnection& connection, std::int64_t version);
  // The CREATE ... IF NOT EXISTS script: tables, then indexes.
  static void CreateSchema(SqliteConnection& connection);
};

}  // namespace kovra
