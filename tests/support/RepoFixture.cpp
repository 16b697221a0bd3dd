#include "support/RepoFixture.h"

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDb.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra::test {

namespace fs = std::filesystem;

RepoFixture::RepoFixture(fs::path workspace, bool withManifestDb)
    : workspace_(std::move(workspace)) {
  fs::create_directories(Root() / "snapshots");
  if (withManifestDb) ManifestDb::Open(DbPath());
}

std::int64_t RepoFixture::AddSnapshot(const FixtureSnapshot& s) {
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWrite);
  auto insert = db.Prepare(
      "INSERT INTO snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
      "case_sensitive, created_utc_ticks, status, root_tree_hash, file_count, dir_count, "
      "symlink_count, total_bytes) VALUES(?1, ?2, ?3, ?4, 0, 1, ?5, ?6, ?7, ?8, 1, 0, ?9);");
  insert.Bind(1, s.space)
      .Bind(2, s.id)
      .Bind(3, s.version)
      .Bind(4, ".kovra/snapshots/" + s.space + "/" + s.id)
      .Bind(5, s.createdTicks)
      .Bind(6, s.status)
      .Bind(7, std::string(64, 'A'))
      .Bind(8, s.fileCount)
      .Bind(9, s.totalBytes);
  insert.Run();
  const std::int64_t seq = db.LastInsertRowId();
  if (s.makeFolder) WriteFile(SnapshotPath(s.space, s.id) / "note.md", "note\n");
  return seq;
}

void RepoFixture::DropCountColumns() {
  Execute(
      "CREATE TABLE snapshots_old AS SELECT seq, space, snapshot_id, version, "
      "snapshot_root_rel, is_windows, case_sensitive, created_utc_ticks, status, "
      "root_tree_hash FROM snapshots; DROP TABLE snapshots; "
      "ALTER TABLE snapshots_old RENAME TO snapshots;");
}

void RepoFixture::Tombstone(const std::string& space, const std::string& id) {
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWrite);
  auto copy = db.Prepare(
      "INSERT INTO snapshot_tombstones(seq, space, snapshot_id, version, snapshot_root_rel, "
      "is_windows, case_sensitive, created_utc_ticks, deleted_utc_ticks, root_tree_hash, "
      "file_count, dir_count, symlink_count, total_bytes) SELECT seq, space, snapshot_id, "
      "version, snapshot_root_rel, is_windows, case_sensitive, created_utc_ticks, 1, "
      "root_tree_hash, file_count, dir_count, symlink_count, total_bytes FROM snapshots "
      "WHERE space = ?1 AND snapshot_id = ?2;");
  copy.Bind(1, space).Bind(2, id);
  copy.Run();
  auto remove = db.Prepare("DELETE FROM snapshots WHERE space = ?1 AND snapshot_id = ?2;");
  remove.Bind(1, space).Bind(2, id);
  remove.Run();
}

std::string RepoFixture::QueryText(const std::string& sql) const {
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
  return db.QueryText(sql).value_or("");
}

std::int64_t RepoFixture::QueryInt(const std::string& sql) const {
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
  return db.QueryInt64(sql).value_or(0);
}

void RepoFixture::Execute(const std::string& sql) const {
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWrite);
  db.Execute(sql);
}

std::string RepoFixture::IdAt(std::int64_t unixMilliseconds) {
  const UtcDateTime t = UtcTicks::ToDateTime(UtcTicks::FromUnixMilliseconds(unixMilliseconds));
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:03}Z_{}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, t.fractionTicks / UtcTicks::kTicksPerMillisecond,
                     KovraUuid::NewV7(unixMilliseconds));
}

}  // namespace kovra::test
