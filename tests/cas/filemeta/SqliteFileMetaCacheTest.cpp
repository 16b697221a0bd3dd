/*
 * Tests the cache through its public calls and checks the stored rows through separate raw
 * connections. A row keeps its time and chunk list twice, as text and as ticks and blob; files
 * from older writers have only the text. The tests follow a row through both forms: written in
 * full, read from text and completed on lookup, or left alone when the columns cannot be added.
 * Damaged rows must read as misses, while failed writes must leave nothing behind.
 */
#include "core/cas/filemeta/SqliteFileMetaCache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FileMetaTestEntries.h"
#include "SqliteConnectionHooks.h"
#include "core/cas/filemeta/ChunkListJson.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::MakeEntry;

class SqliteFileMetaCacheTest : public testing::Test {
 protected:
  // The store folder does not exist at first, so a test can see that the cache creates it.
  std::string DbPath() const { return (dir_ / "store" / "filemeta.db").string(); }

  SqliteConnection OpenRaw() const {
    SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWriteCreate);
    db.SetBusyTimeout(5000);
    return db;
  }

  // The five columns of files written before the ticks and blob columns existed.
  void CreateLegacyTable() const {
    // SQLite creates a missing database file but not its folder, and no cache has run yet to make
    // one.
    std::filesystem::create_directories(dir_ / "store");
    OpenRaw().Execute(
        "CREATE TABLE file_meta_cache (logical_path TEXT PRIMARY KEY, length INTEGER NOT NULL, "
        "last_write_utc TEXT NOT NULL, content_hash TEXT NOT NULL, chunks_json TEXT NOT NULL);");
  }

  // Names only the five old columns, so the row looks like one from an older writer, whatever the
  // table's shape.
  void InsertText(const std::string& path, std::int64_t length, const std::string& time,
                  const std::string& hash, const std::string& json) const {
    OpenRaw()
        .Prepare("INSERT INTO file_meta_cache (logical_path, length, last_write_utc, content_hash, "
                 "chunks_json) VALUES (?1, ?2, ?3, ?4, ?5);")
        .Bind(1, path)
        .Bind(2, length)
        .Bind(3, time)
        .Bind(4, hash)
        .Bind(5, json)
        .Run();
  }

  // (ticks, blob) of a row; NULL as no value.
  std::pair<std::optional<std::int64_t>, std::optional<std::string>> OptionalColumns(
      const std::string& path) const {
    SqliteConnection db = OpenRaw();
    auto select = db.Prepare(
        "SELECT last_write_utc_ticks, chunks_blob FROM file_meta_cache WHERE logical_path = ?1;");
    select.Bind(1, path);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(select.Step()) << path;
    std::optional<std::string> blob;
    // Keeps NULL apart from a blob of zero bytes, since only NULL means that the row still waits
    // for its backfill.
    if (!select.IsNull(1)) {
      const auto bytes = select.GetBlob(1);
      blob = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return {select.GetOptionalInt64(0), blob};
  }

  test::TempDir dir_;
  std::stop_source stop_;
};

TEST_F(SqliteFileMetaCacheTest, FirstLookupCreatesTheFileWithAllSevenColumns) {
  SqliteFileMetaCache cache(DbPath());
  // The constructor makes the folder only; the file appears with the first lookup.
  EXPECT_FALSE(std::filesystem::exists(DbPath()));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "store"));
  EXPECT_EQ(cache.Get("a.txt", stop_.get_token()), std::nullopt);
  SqliteConnection db = OpenRaw();
  // Column 1 of each table_info row is the column name. The order matters as well, because the
  // comparison is between whole lists.
  auto info = db.Prepare("PRAGMA table_info('file_meta_cache');");
  std::vector<std::string> columns;
  while (info.Step()) columns.push_back(info.GetText(1));
  EXPECT_EQ(columns, (std::vector<std::string>{"logical_path", "length", "last_write_utc",
                                               "content_hash", "chunks_json",
                                               "last_write_utc_ticks", "chunks_blob"}));
  // WAL mode is stored in the database file, so this separate connection sees what the cache has
  // set.
  EXPECT_EQ(db.QueryText("PRAGMA journal_mode;"), "wal");
}

TEST_F(SqliteFileMetaCacheTest, UpsertAndLookupRoundTripExactly) {
  SqliteFileMetaCache cache(DbPath());
  // The length gives chunks of 1000, 1000 and 345, and the odd last digit of the ticks would
  // reveal a time rounded to microseconds or coarser.
  const FileMetaCacheEntry entry = MakeEntry("dir/A.txt", 2345, 638'765'432'109'876'543, 7);
  const FileMetaCacheEntry empty = MakeEntry("empty", 0);
  cache.Upsert(entry, stop_.get_token());
  cache.Upsert(empty, stop_.get_token());

  EXPECT_EQ(cache.Get("dir/A.txt", stop_.get_token()), entry);
  EXPECT_EQ(cache.Get("dir/a.txt", stop_.get_token()), std::nullopt);
  EXPECT_EQ(cache.Get("never", stop_.get_token()), std::nullopt);
  EXPECT_EQ(cache.Get("empty", stop_.get_token()), empty);
  // An empty file stores the text [] and not NULL, so its row counts as complete and needs no
  // backfill.
  EXPECT_EQ(OptionalColumns("empty"), std::pair(std::optional(empty.lastWriteTimeUtc),
                                                std::optional<std::string>("[]")));
  SqliteConnection db = OpenRaw();
  auto row = db.Prepare(
      "SELECT length, last_write_utc, content_hash, chunks_json, CAST(chunks_blob AS TEXT) FROM "
      "file_meta_cache WHERE logical_path = 'dir/A.txt';");
  ASSERT_TRUE(row.Step());
  EXPECT_EQ(row.GetInt64(0), 2345);
  EXPECT_EQ(row.GetText(1), UtcTicks::FormatRoundTrip(entry.lastWriteTimeUtc));
  EXPECT_EQ(row.GetText(2), entry.contentHash);
  EXPECT_EQ(row.GetText(3), ChunkListJson::Serialize(entry.chunks));
  // Blob and text must hold the same bytes, since a reader may use either.
  EXPECT_EQ(row.GetText(4), row.GetText(3));

  const FileMetaCacheEntry changed = MakeEntry("dir/A.txt", 10, 5, 8);
  // The row statement has not been reset, so it still holds a read on the file. In WAL mode that
  // does not block this write.
  cache.Upsert(changed, stop_.get_token());
  EXPECT_EQ(cache.Get("dir/A.txt", stop_.get_token()), changed);
  EXPECT_EQ(db.QueryInt64("SELECT COUNT(*) FROM file_meta_cache;"), 2);
}

TEST_F(SqliteFileMetaCacheTest, UpsertManyCommitsAllOrNothing) {
  SqliteFileMetaCache cache(DbPath());
  // Unlike an empty GetMany, which creates the database, an empty batch returns before opening
  // anything.
  cache.UpsertMany({}, stop_.get_token());
  EXPECT_FALSE(std::filesystem::exists(DbPath())) << "an empty batch opens nothing";

  const std::vector<FileMetaCacheEntry> batch{MakeEntry("a", 1, 1, 1), MakeEntry("b", 2, 2, 2),
                                              MakeEntry("a", 3, 3, 3)};
  cache.UpsertMany(batch, stop_.get_token());
  EXPECT_EQ(cache.Get("a", stop_.get_token()), batch[2]) << "the later entry of a path wins";
  EXPECT_EQ(cache.Get("b", stop_.get_token()), batch[1]);

  // A failure in the middle of a batch leaves nothing of it written.
  OpenRaw().Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON file_meta_cache WHEN NEW.logical_path = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The trigger fires on the second entry, when c has already been inserted. Finding c absent
  // afterwards shows that the whole transaction was rolled back.
  const std::vector<FileMetaCacheEntry> failing{MakeEntry("c", 1), MakeEntry("boom", 1),
                                                MakeEntry("d", 1)};
  EXPECT_THROW(cache.UpsertMany(failing, stop_.get_token()), SqliteError);
  EXPECT_EQ(cache.Get("c", stop_.get_token()), std::nullopt);

  std::stop_source cancelled;
  cancelled.request_stop();
  EXPECT_THROW(cache.UpsertMany(batch, cancelled.get_token()), OperationCanceledError);

  // The bad entry comes second, and the last check of this test shows that the good one before it
  // was not stored either.
  EXPECT_THROW(cache.UpsertMany(std::vector{MakeEntry("e", 1), MakeEntry("", 1)}, stop_.get_token()),
               ArgumentError);
  // The explicit length 6 keeps the NUL and the two letters after it; without it the string would
  // end at nul.
  EXPECT_THROW(cache.Upsert(MakeEntry(std::string("nul\0in", 6), 1), stop_.get_token()),
               ArgumentError);
  EXPECT_EQ(cache.Get("e", stop_.get_token()), std::nullopt);
}

TEST_F(SqliteFileMetaCacheTest, LegacyFiveColumnFileGainsColumnsAndIsBackfilledOnLookup) {
  CreateLegacyTable();
  const FileMetaCacheEntry one = MakeEntry("one", 1500, 638'765'000'000'000'001, 1);
  const FileMetaCacheEntry two = MakeEntry("two", 10, 638'765'000'000'000'002, 2);
  const FileMetaCacheEntry three = MakeEntry("three", 0, 638'765'000'000'000'003, 3);
  // Written as text only, so the entries can come back equal only if the text columns hold the
  // exact ticks and chunks.
  for (const auto& e : {one, two, three}) {
    InsertText(e.logicalPath, e.length, UtcTicks::FormatRoundTrip(e.lastWriteTimeUtc),
               e.contentHash, ChunkListJson::Serialize(e.chunks));
  }
  // Another writer's spelling, which the backfilled blob must keep byte for byte.
  InsertText("other", 3, "2025-03-01T14:25:01+01:00", test::HashText(4),
             "[ {\"chunk_id\": \"" + test::HashText(5) + "\", \"size\": 3} ]");

  SqliteFileMetaCache cache(DbPath());
  // The first lookup adds the two columns but completes only the row it reads, which is why two
  // still has NULL in both below.
  EXPECT_EQ(cache.Get("one", stop_.get_token()), one);
  EXPECT_TRUE(OpenRaw().ColumnExists("file_meta_cache", "last_write_utc_ticks"));
  EXPECT_TRUE(OpenRaw().ColumnExists("file_meta_cache", "chunks_blob"));
  EXPECT_EQ(OptionalColumns("one"), std::pair(std::optional(one.lastWriteTimeUtc),
                                              std::optional(ChunkListJson::Serialize(one.chunks))));
  EXPECT_EQ(OptionalColumns("two"), std::pair(std::optional<std::int64_t>(),
                                              std::optional<std::string>()));

  const FileMetaCacheEntries found =
      cache.GetMany(std::vector<std::string>{"two", "three", "other", "missing"}, stop_.get_token());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.at("two"), two);
  EXPECT_EQ(found.at("three"), three);
  // The time 14:25:01+01:00 is 13:25:01 in UTC, and the chunk without an offset gets 0.
  const FileMetaCacheEntry other{"other", 3, UtcTicks::FromDateTime({2025, 3, 1, 13, 25, 1, 0}),
                                 test::HashText(4), {{test::HashText(5), 0, 3}}};
  EXPECT_EQ(found.at("other"), other);
  EXPECT_EQ(OptionalColumns("two").first, two.lastWriteTimeUtc);
  // The blob is the original text with its spacing and member names, not the list written anew by
  // ChunkListJson.
  EXPECT_EQ(OptionalColumns("other").second,
            "[ {\"chunk_id\": \"" + test::HashText(5) + "\", \"size\": 3} ]");

  // The completed rows now read from ticks and blob, with the same result.
  OpenRaw().Execute("UPDATE file_meta_cache SET last_write_utc = 'garbage', chunks_json = 'garbage';");
  // With both text columns ruined, the entries can only come from ticks and blob. A new cache also
  // shows that the backfill was stored in the file and not just remembered.
  SqliteFileMetaCache reopened(DbPath());
  EXPECT_EQ(reopened.Get("one", stop_.get_token()), one);
  EXPECT_EQ(reopened.GetMany(std::vector<std::string>{"two", "other"}, stop_.get_token()).at("other"),
            other);
}

TEST_F(SqliteFileMetaCacheTest, RowWithTicksButNoBlobIsReadFromTextAndGetsOnlyItsBlob) {
  SqliteFileMetaCache cache(DbPath());
  const FileMetaCacheEntry entry = MakeEntry("half", 1200, 638'765'000'000'000'009);
  cache.Upsert(entry, stop_.get_token());
  // A stored tick count that disagrees with the text shows which columns the entry came from.
  OpenRaw().Execute("UPDATE file_meta_cache SET last_write_utc_ticks = 42, chunks_blob = NULL;");
  // The entry carries the time from the text, not 42, so one missing column sends the whole row to
  // the text form. The backfill then fills the blob and leaves the 42 alone.
  EXPECT_EQ(cache.Get("half", stop_.get_token()), entry);
  EXPECT_EQ(OptionalColumns("half"),
            std::pair(std::optional<std::int64_t>(42),
                      std::optional(ChunkListJson::Serialize(entry.chunks))));
}

TEST_F(SqliteFileMetaCacheTest, ARefusedColumnMigrationLeavesTheTextColumnsInCharge) {
  CreateLegacyTable();
  const FileMetaCacheEntry old = MakeEntry("old", 5, 638'765'000'000'000'005);
  InsertText("old", 5, UtcTicks::FormatRoundTrip(old.lastWriteTimeUtc), old.contentHash,
             ChunkListJson::Serialize(old.chunks));
  // Must come before the cache, because the authorizer is installed when a connection opens. The
  // legacy table exists by then, so the cache can only try to alter it.
  test::SqliteConnectionHooks hooks(/*refuseAlterTable=*/true);
  SqliteFileMetaCache cache(DbPath());
  const FileMetaCacheEntry fresh = MakeEntry("new", 2500, 638'765'000'000'000'006, 6);
  // Writing must also work with just the five columns, and the lookups below must read such rows
  // by either call.
  cache.UpsertMany(std::vector{fresh}, stop_.get_token());
  EXPECT_FALSE(OpenRaw().ColumnExists("file_meta_cache", "chunks_blob"));
  EXPECT_EQ(cache.Get("old", stop_.get_token()), old);
  const auto found = cache.GetMany(std::vector<std::string>{"old", "new"}, stop_.get_token());
  EXPECT_EQ(found.at("old"), old);
  EXPECT_EQ(found.at("new"), fresh);
  // Searches the recorded SQL of every connection opened since the hooks were created.
  EXPECT_TRUE(hooks.Runs("UPDATE file_meta_cache").empty()) << "nothing to backfill into";
}

TEST_F(SqliteFileMetaCacheTest, CorruptRowsReadAsMissesAndDoNotFailTheLookup) {
  SqliteFileMetaCache cache(DbPath());
  const FileMetaCacheEntry good = MakeEntry("good", 1500);
  std::vector<FileMetaCacheEntry> rows{good};
  // Each pair is a path and the SET clause that damages its row. The tick value
  // 3155378976000000000 is the first tick of year 10000, one past the range. The blob [] is valid
  // JSON but does not cover the 1,500 bytes. The legacy cases set ticks or blob to NULL, so that
  // the row is read from the text being tested.
  const std::vector<std::pair<std::string, std::string>> damage{
      {"ticks-negative", "last_write_utc_ticks = -1"},
      {"ticks-too-large", "last_write_utc_ticks = 3155378976000000000"},
      {"blob-truncated", "chunks_blob = CAST('[{\"ChunkId\":' AS BLOB)"},
      {"blob-not-covering", "chunks_blob = CAST('[]' AS BLOB)"},
      {"hash-bad", "content_hash = 'not a hash'"},
      {"legacy-time-bad", "last_write_utc_ticks = NULL, last_write_utc = 'soon'"},
      {"legacy-json-bad", "chunks_blob = NULL, chunks_json = '[{'"},
      {"legacy-chunk-id-escapes", "chunks_blob = NULL, chunks_json = "
                                  "'[{\"ChunkId\":\"../../x\",\"Offset\":0,\"Length\":1500}]'"},
  };
  for (const auto& [path, change] : damage) rows.push_back(MakeEntry(path, 1500));
  cache.UpsertMany(rows, stop_.get_token());
  SqliteConnection db = OpenRaw();
  std::vector<std::string> paths{"good"};
  for (const auto& [path, change] : damage) {
    // The path is pasted into the SQL, so the names in the table above must not contain a quote.
    db.Execute("UPDATE file_meta_cache SET " + change + " WHERE logical_path = '" + path + "';");
    paths.push_back(path);
    EXPECT_EQ(cache.Get(path, stop_.get_token()), std::nullopt) << path;
  }
  // One request mixes the good row with all eight damaged ones, so a decoding failure must drop
  // its own row without ending the batch.
  const FileMetaCacheEntries found = cache.GetMany(paths, stop_.get_token());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at("good"), good);
  EXPECT_EQ(OptionalColumns("legacy-json-bad").second, std::nullopt)
      << "an undecodable row is not backfilled";
}

TEST_F(SqliteFileMetaCacheTest, ArgumentsAndDisposal) {
  // A path of blanks counts as no path at all.
  EXPECT_THROW(SqliteFileMetaCache(" "), ArgumentNullError);
  SqliteFileMetaCache cache(DbPath());
  EXPECT_TRUE(std::filesystem::path(cache.DatabasePath()).is_absolute());
  cache.Upsert(MakeEntry("a", 1), stop_.get_token());
  cache.Dispose();
  // A second call has no effect.
  cache.Dispose();
  EXPECT_THROW(cache.Get("a", stop_.get_token()), ObjectDisposedError);
  EXPECT_THROW(cache.GetMany(std::vector<std::string>{"a"}, stop_.get_token()), ObjectDisposedError);
  EXPECT_THROW(cache.Upsert(MakeEntry("a", 1), stop_.get_token()), ObjectDisposedError);
  // Throws even though an empty batch would otherwise do nothing, so the disposal check has to
  // come before the early return for empty batches.
  EXPECT_THROW(cache.UpsertMany({}, stop_.get_token()), ObjectDisposedError);
}

}  // namespace
}  // namespace kovra
