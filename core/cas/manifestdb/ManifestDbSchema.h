#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kovra {

// The layout of manifest.db, an external format: the desktop program and outside tools read these
// tables directly, so names, declarations and meta values must not drift. Stateless; every member
// is safe to use from any thread.
class ManifestDbSchema {
 public:
  // The only schema version this program reads and writes.
  static constexpr int kSchemaVersion = 1;

  // The 26 statements that bring a database to the current layout, in the order they must run.
  // All are idempotent: statements 1 to 5 drop the per-file tables of an older layout, 6 to 11
  // create the tables, 12 to 18 the indexes, 19 to 26 upsert the meta rows (schema_version last).
  static std::span<const std::string> Statements();

  // The definition of snapshot_tombstones alone (statement 8), for the legacy status-2 migration.
  static std::string_view CreateSnapshotTombstonesTable();
};

}  // namespace kovra
