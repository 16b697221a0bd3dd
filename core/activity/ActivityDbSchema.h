#pragma once

#include <string_view>

namespace kovra {

// Creates activity.db and checks its schema version (PRAGMA user_version 1). The desktop program
// reads this file directly, so the tables, the index and the version are an external format.
// Stateless; every call opens and closes its own connection; thread-safe.
class ActivityDbSchema {
 public:
  static constexpr int kCurrentVersion = 1;

  // Creates the file (and its folder) when missing, switches it to WAL and creates the tables and
  // the index when missing. A file of a schema version other than 0 (no schema) and 1 is refused
  // with UnsupportedSchemaError and left untouched: it may be a newer program's log. Fails with
  // ArgumentError ("activityDbPath") for a blank path, SqliteError for database failures.
  static void Ensure(std::string_view activityDbPath);
  // Whether the file exists and carries the current schema version.
  static bool IsCurrentExisting(std::string_view activityDbPath);
  // FileNotFoundError "Activity DB not found." for a missing file; UnsupportedSchemaError
  // "Activity DB schema version is not supported: <path>" for any version but the current one.
  static void RequireCurrentExisting(std::string_view activityDbPath);
};

}  // namespace kovra
