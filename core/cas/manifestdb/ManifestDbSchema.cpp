/*
 * Holds the SQL text that creates or refreshes the manifest.db layout; nothing here runs it. A
 * private builder assembles the list on the first request, and later callers get a view of that
 * same list. The tombstone table's text is one constant used both in the list and by the separate
 * accessor, so the two ways of creating that table cannot drift apart. The list has to run in
 * order, because the indexes and meta rows need the tables created before them.
 */
#include "core/cas/manifestdb/ManifestDbSchema.h"

#include <array>

namespace kovra {
namespace {

// Repeats the columns of snapshots except status and the new_file_content ones, and adds
// deleted_utc_ticks. IF NOT EXISTS looks only at the table's name, so a column changed here does
// not reach a database that already has the table.
constexpr std::string_view kCreateSnapshotTombstones =
    "CREATE TABLE IF NOT EXISTS snapshot_tombstones("
    "seq INTEGER PRIMARY KEY, "
    "space TEXT NOT NULL, "
    "snapshot_id TEXT NOT NULL, "
    "version TEXT NOT NULL, "
    "snapshot_root_rel TEXT NOT NULL, "
    "is_windows INTEGER NOT NULL, "
    "case_sensitive INTEGER NOT NULL, "
    "created_utc_ticks INTEGER NOT NULL, "
    "deleted_utc_ticks INTEGER NOT NULL, "
    "root_tree_hash TEXT NULL, "
    "file_count INTEGER NOT NULL DEFAULT 0, "
    "dir_count INTEGER NOT NULL DEFAULT 0, "
    "symlink_count INTEGER NOT NULL DEFAULT 0, "
    "total_bytes INTEGER NOT NULL DEFAULT 0, "
    "UNIQUE(space, snapshot_id));";

// Key and value go between the quotes unescaped, so neither may contain a single quote; the
// callers below pass fixed literals and a number. An existing row is overwritten, so each run
// resets these keys to this build's values.
std::string MetaUpsert(std::string_view key, std::string_view value) {
  // ON CONFLICT(key) relies on key being the primary key of meta; excluded.value is the value this
  // INSERT tried to store.
  return "INSERT INTO meta(key, value) VALUES('" + std::string(key) + "', '" + std::string(value) +
         "') ON CONFLICT(key) DO UPDATE SET value=excluded.value;";
}

// The array size must follow the list: an extra statement fails to compile, but a missing one
// compiles and leaves an empty string at the end.
std::array<std::string, 26> BuildStatements() {
  // AUTOINCREMENT on snapshots.seq keeps the number of a deleted snapshot from being given out
  // again, so a first_seen_seq left in contents or trees cannot come to mean a later snapshot. The
  // cascade from contents to content_chunks acts only on connections that have foreign keys
  // switched on.
  return {
      "DROP INDEX IF EXISTS ix_files_seq_content_hash;",
      "DROP TABLE IF EXISTS file_chunks;",
      "DROP TABLE IF EXISTS files;",
      "DROP TABLE IF EXISTS dirs;",
      "DROP TABLE IF EXISTS symlinks;",
      "CREATE TABLE IF NOT EXISTS meta("
      "key TEXT PRIMARY KEY, "
      "value TEXT NOT NULL);",
      "CREATE TABLE IF NOT EXISTS snapshots("
      "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
      "space TEXT NOT NULL, "
      "snapshot_id TEXT NOT NULL, "
      "version TEXT NOT NULL, "
      "snapshot_root_rel TEXT NOT NULL, "
      "is_windows INTEGER NOT NULL, "
      "case_sensitive INTEGER NOT NULL, "
      "created_utc_ticks INTEGER NOT NULL, "
      "status INTEGER NOT NULL, "
      "root_tree_hash TEXT NULL, "
      "file_count INTEGER NOT NULL DEFAULT 0, "
      "dir_count INTEGER NOT NULL DEFAULT 0, "
      "symlink_count INTEGER NOT NULL DEFAULT 0, "
      "total_bytes INTEGER NOT NULL DEFAULT 0, "
      "new_file_content_hash_alg TEXT NULL, "
      "new_file_content_hash TEXT NULL, "
      "new_file_content_count INTEGER NOT NULL DEFAULT 0, "
      "new_file_content_bytes INTEGER NOT NULL DEFAULT 0, "
      "UNIQUE(space, snapshot_id));",
      std::string(kCreateSnapshotTombstones),
      "CREATE TABLE IF NOT EXISTS contents("
      "content_hash TEXT PRIMARY KEY, "
      "bytes INTEGER NOT NULL, "
      "first_seen_seq INTEGER NOT NULL);",
      "CREATE TABLE IF NOT EXISTS content_chunks("
      "content_hash TEXT NOT NULL, "
      "ord INTEGER NOT NULL, "
      "chunk_id TEXT NOT NULL, "
      "chunk_len INTEGER NOT NULL, "
      "PRIMARY KEY(content_hash, ord), "
      "FOREIGN KEY(content_hash) REFERENCES contents(content_hash) ON DELETE CASCADE);",
      "CREATE TABLE IF NOT EXISTS trees("
      "tree_hash TEXT PRIMARY KEY, "
      "entry_count INTEGER NOT NULL, "
      "payload BLOB NOT NULL, "
      "first_seen_seq INTEGER NULL);",
      "CREATE INDEX IF NOT EXISTS ix_snapshot_tombstones_space_deleted_seq "
      "ON snapshot_tombstones(space, deleted_utc_ticks, seq);",
      "CREATE INDEX IF NOT EXISTS ix_snapshot_tombstones_deleted_seq "
      "ON snapshot_tombstones(deleted_utc_ticks, seq);",
      "CREATE INDEX IF NOT EXISTS ix_snapshot_tombstones_root_tree_hash "
      "ON snapshot_tombstones(root_tree_hash);",
      "CREATE INDEX IF NOT EXISTS ix_snapshots_space_status_seq "
      "ON snapshots(space, status, seq);",
      "CREATE INDEX IF NOT EXISTS ix_contents_first_seen ON contents(first_seen_seq, content_hash);",
      "CREATE INDEX IF NOT EXISTS ix_content_chunks_chunk_id ON content_chunks(chunk_id);",
      "CREATE INDEX IF NOT EXISTS ix_content_chunks_content_hash ON content_chunks(content_hash);",
      MetaUpsert("tree.payload.magic", "KTREE"),
      MetaUpsert("tree.payload.version", "1"),
      MetaUpsert("tree.payload.sort.windows", "ordinal_ignore_case_then_ordinal"),
      MetaUpsert("tree.payload.sort.linux", "ordinal"),
      MetaUpsert("name.casefold.windows", "ordinal_ignore_case"),
      MetaUpsert("name.casefold.linux", "ordinal"),
      MetaUpsert("unicode.normalize", "none"),
      MetaUpsert("schema_version", std::to_string(ManifestDbSchema::kSchemaVersion)),
  };
}

}  // namespace

std::span<const std::string> ManifestDbSchema::Statements() {
  // Initialised by the first call, even when several threads arrive together, and kept until the
  // program ends, so the returned span stays valid.
  static const std::array<std::string, 26> statements = BuildStatements();
  return statements;
}

std::string_view ManifestDbSchema::CreateSnapshotTombstonesTable() {
  // A view of a string literal, so it never dangles.
  return kCreateSnapshotTombstones;
}

}  // namespace kovra
