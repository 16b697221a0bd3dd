#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/gc/FileMetaCacheDbMaintenance.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

class CacheDb {
 public:
  explicit CacheDb(const std::string& createTable) {
    fs::create_directories(fs::path(Path()).parent_path());
    SqliteConnection c(Path(), SqliteConnection::Mode::ReadWriteCreate);
    c.Execute(createTable);
  }
  std::string Path() const { return KovraPaths::GetFileMetaDbPath(dir.Str()); }
  void Add(const std::string& table, const std::string& path, std::int64_t length,
           const std::string& chunksJson) {
    SqliteConnection c(Path(), SqliteConnection::Mode::ReadWrite);
    auto insert = c.Prepare("INSERT INTO \"" + table + "\"(logical_path, length, chunks_json) VALUES(?1, ?2, ?3);");
    insert.Bind(1, path);
    insert.Bind(2, length);
    insert.Bind(3, chunksJson);
    insert.Run();
  }
  std::vector<std::string> Paths(const std::string& table) const {
    SqliteConnection c(Path(), SqliteConnection::Mode::ReadOnly);
    auto rows = c.Prepare("SELECT logical_path FROM \"" + table + "\" ORDER BY logical_path;");
    std::vector<std::string> paths;
    while (rows.Step()) paths.push_back(rows.GetText(0));
    return paths;
  }
  std::string W() const { return dir.Str(); }

  TempDir dir;
};

std::string Chunks(std::initializer_list<const char*> ids) {
  std::string json = "[";
  for (const char* id : ids) {
    if (json.size() > 1) json += ",";
    json += std::string("{\"ChunkId\":\"") + id + "\",\"Offset\":0,\"Length\":1}";
  }
  return json + "]";
}

TEST(FileMetaCacheDbMaintenanceTest, PurgesRowsNamingADeletedChunkInBothTableForms) {
  for (const std::string suffix : {"", " WITHOUT ROWID"}) {
    SCOPED_TRACE(suffix);
    CacheDb db("CREATE TABLE file_meta_cache (logical_path TEXT PRIMARY KEY, length INTEGER, "
               "chunks_json TEXT NOT NULL)" + suffix + ";");
    db.Add("file_meta_cache", "mixed", 2, Chunks({"DEAD", "LIVE"}));
    db.Add("file_meta_cache", "live", 1, Chunks({"LIVE"}));
    db.Add("file_meta_cache", "empty", 0, "[]");
    db.Add("file_meta_cache", "empty-with-chunks", 0, Chunks({"LIVE"}));
    db.Add("file_meta_cache", "broken", 3, "[{\"ChunkId\":");
    db.Add("file_meta_cache", "strange", 3, "[\"LIVE\", 5]");
    FileMetaCacheDbMaintenance maintenance;
    EXPECT_TRUE(maintenance.PurgeDeletedCas(db.W(), {"DEAD", "DEAD", " LIVE "}, {}));
    // A chunk list that is not valid JSON cannot be checked, so its row goes too.
    EXPECT_EQ(db.Paths("file_meta_cache"),
              (std::vector<std::string>{"empty-with-chunks", "live", "strange"}));
  }
}

TEST(FileMetaCacheDbMaintenanceTest, PurgesFromTheIdsFileInBatchesAndOnlyTheFirstCacheTable) {
  CacheDb db("CREATE TABLE a_cache (logical_path TEXT, length INTEGER, CHUNKS_JSON TEXT);"
             "CREATE TABLE b_cache (logical_path TEXT, length INTEGER, chunks_json TEXT);");
  std::string ids;
  for (int i = 0; i < 1001; ++i) ids += "ID" + std::to_string(i) + (i % 2 ? "\r\n" : "\n\n  \n");
  WriteFile(db.dir / "deleted_ids.txt", ids);
  db.Add("a_cache", "first", 1, Chunks({"ID0"}));
  db.Add("a_cache", "last", 1, Chunks({"ID1000"}));
  db.Add("a_cache", "middle", 1, Chunks({"ID999"}));
  db.Add("a_cache", "kept", 1, Chunks({"ID1001"}));
  db.Add("b_cache", "other", 1, Chunks({"ID0"}));
  FileMetaCacheDbMaintenance maintenance;
  EXPECT_TRUE(maintenance.PurgeDeletedCasFromFile(db.W(), (db.dir / "deleted_ids.txt").string(), {}));
  EXPECT_EQ(db.Paths("a_cache"), std::vector<std::string>{"kept"});
  EXPECT_EQ(db.Paths("b_cache"), std::vector<std::string>{"other"});
}

TEST(FileMetaCacheDbMaintenanceTest, NothingToDoAnswersTrueAndCreatesNothing) {
  TempDir dir;
  FileMetaCacheDbMaintenance maintenance;
  EXPECT_TRUE(maintenance.PurgeDeletedCas(dir.Str(), {"A"}, {}));
  WriteFile(dir / "ids.txt", "A\n");
  EXPECT_TRUE(maintenance.PurgeDeletedCasFromFile(dir.Str(), (dir / "ids.txt").string(), {}));
  EXPECT_EQ(maintenance.Maintain(dir.Str(), true, {}), std::make_pair(false, false));
  EXPECT_FALSE(fs::exists(KovraPaths::GetFileMetaDbPath(dir.Str())));
  EXPECT_THROW(maintenance.PurgeDeletedCas(" ", {"A"}, {}), ArgumentError);
}

TEST(FileMetaCacheDbMaintenanceTest, AFailedPurgeAnswersFalseAndLeavesTheCacheUnchanged) {
  CacheDb db("CREATE TABLE file_meta_cache (logical_path TEXT, length INTEGER, chunks_json TEXT);");
  db.Add("file_meta_cache", "dead", 1, Chunks({"DEAD"}));
  std::stop_source cancel;
  cancel.request_stop();
  EXPECT_THROW(FileMetaCacheDbMaintenance().PurgeDeletedCas(db.W(), {"DEAD"}, cancel.get_token()),
               OperationCanceledError);
  SqliteConnection c(db.Path(), SqliteConnection::Mode::ReadWrite);
  c.Execute("CREATE TRIGGER refuse BEFORE DELETE ON file_meta_cache BEGIN SELECT RAISE(ABORT, 'no'); END;");
  FileMetaCacheDbMaintenance maintenance;
  EXPECT_FALSE(maintenance.PurgeDeletedCas(db.W(), {"DEAD"}, {}));
  EXPECT_EQ(db.Paths("file_meta_cache"), std::vector<std::string>{"dead"});
}

TEST(FileMetaCacheDbMaintenanceTest, MaintenanceOptimisesDropsEmptyRowsAndVacuumsOnRequest) {
  CacheDb db("CREATE TABLE file_meta_cache (logical_path TEXT, length INTEGER, chunks_json TEXT);");
  db.Add("file_meta_cache", "empty", 0, "[]");
  db.Add("file_meta_cache", "full", 5, Chunks({"A"}));
  FileMetaCacheDbMaintenance maintenance;
  EXPECT_EQ(maintenance.Maintain(db.W(), false, {}), std::make_pair(true, false));
  EXPECT_EQ(db.Paths("file_meta_cache"), std::vector<std::string>{"full"});
  EXPECT_EQ(maintenance.Maintain(db.W(), true, {}), std::make_pair(true, true));
  EXPECT_EQ(FileMetaCacheDbMaintenance::BuildDeletedIdsInsertSql(2),
            "INSERT OR IGNORE INTO __gc_deleted_cas(id) VALUES ($p0),($p1);");
  EXPECT_EQ(FileMetaCacheDbMaintenance::QuoteIdent("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace kovra
