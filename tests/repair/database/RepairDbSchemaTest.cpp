#include "core/repair/database/RepairDbSchema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/repair/database/RepairDb.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProcess;
using test::TempDir;
using test::WriteFile;

// The sqlite3 program's answer to `sql`, trimmed.
std::string Sqlite3(const fs::path& db, const std::string& sql) {
  const auto r = RunProcess({"/usr/bin/sqlite3", db.string(), sql});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class RepairDbSchemaTest : public ::testing::Test {
 protected:
  fs::path DbPath() const { return dir_ / ".kovra/store/repair/repair.db"; }
  TempDir dir_;
};

TEST_F(RepairDbSchemaTest, EnsureCreatesACurrentWalDatabaseWithEveryTableAndIndex) {
  RepairDbSchema::Ensure(DbPath().string());
  EXPECT_EQ(Sqlite3(DbPath(), "PRAGMA user_version;"), "1");
  EXPECT_EQ(Sqlite3(DbPath(), "PRAGMA journal_mode;"), "wal");
  EXPECT_EQ(Sqlite3(DbPath(), "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(Sqlite3(DbPath(),
                    "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                    "type='table' AND name LIKE 'Repair%' ORDER BY name);"),
            "RepairGroup RepairGroupMember RepairRunLog RepairSet RepairSetChunk RepairSetGroup "
            "RepairShard");
  EXPECT_EQ(Sqlite3(DbPath(),
                    "SELECT group_concat(tbl_name || '.' || name, ' ') FROM (SELECT tbl_name, name "
                    "FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name);"),
            "RepairSet.idx_repair_set_source_snapshot "
            "RepairSet.idx_repair_set_unique_complete_source");
  EXPECT_EQ(Sqlite3(DbPath(),
                    "SELECT sql LIKE '%WHERE status = ''complete''%' FROM sqlite_master WHERE "
                    "name='idx_repair_set_unique_complete_source';"),
            "1");
  EXPECT_EQ(Sqlite3(DbPath(),
                    "SELECT group_concat(\"table\", ' ') FROM (SELECT DISTINCT "
                    "\"table\" FROM pragma_foreign_key_list('RepairSetChunk'));"),
            "RepairGroup RepairSet");
  EXPECT_TRUE(RepairDbSchema::IsCurrentExisting(DbPath().string()));
  EXPECT_TRUE(RepairDb::Exists(dir_.Str()));
}

TEST_F(RepairDbSchemaTest, EnsureOnACurrentOrEmptyFileKeepsWhatIsThere) {
  RepairDbSchema::Ensure(DbPath().string());
  Sqlite3(DbPath(),
          "INSERT INTO RepairSet (source_snapshot_id, space, source_fingerprint, "
          "source_chunk_count, source_total_bytes, source_cas_physical_bytes, "
          "source_verified_at, source_state, strategy_id, algorithm_id, algorithm_version, "
          "status, created_at) VALUES ('s', 'main', x'01', 1, 1, 1, 't', 'clean', 'x', 'y', 1, "
          "'building', 't'); DROP INDEX idx_repair_set_source_snapshot;");
  RepairDbSchema::Ensure(DbPath().string());
  EXPECT_EQ(Sqlite3(DbPath(), "SELECT count(*) FROM RepairSet;"), "1");
  EXPECT_EQ(Sqlite3(DbPath(),
                    "SELECT count(*) FROM sqlite_master WHERE "
                    "name='idx_repair_set_source_snapshot';"),
            "1");

  TempDir other;
  const fs::path empty = other / "store/repair/repair.db";
  WriteFile(empty, "");
  RepairDbSchema::Ensure(empty.string());
  EXPECT_EQ(Sqlite3(empty, "PRAGMA user_version;"), "1");
}

TEST_F(RepairDbSchemaTest, AnUnknownVersionIsRefusedAndLeftByteForByte) {
  struct Row {
    std::string label;
    std::string setup;
  };
  for (const Row& row : {
           Row{"newer",
               "CREATE TABLE RepairSet (id INTEGER); INSERT INTO RepairSet VALUES (7); "
               "PRAGMA user_version=2;"},
           Row{"far newer", "CREATE TABLE Future (x); PRAGMA user_version=40;"},
           Row{"negative", "PRAGMA user_version=-1;"},
           Row{"older layout",
               "CREATE TABLE RepairTape (id INTEGER); INSERT INTO RepairTape "
               "VALUES (1);"},
       }) {
    TempDir dir;
    const fs::path db = dir / ".kovra/store/repair/repair.db";
    fs::create_directories(db.parent_path());
    Sqlite3(db, row.setup);
    const std::string before = ReadFile(db);
    const std::string message = "Repair DB schema version is not supported: " + db.string();

    for (const auto& open : {
             std::function<void()>([&] { RepairDbSchema::Ensure(db.string()); }),
             std::function<void()>(
                 [&] { RepairDb(dir.Str(), RepairDbOpenMode::ExistingReadWrite); }),
             std::function<void()>(
                 [&] { RepairDb(dir.Str(), RepairDbOpenMode::ExistingReadOnly); }),
         }) {
      try {
        open();
        ADD_FAILURE() << row.label;
      } catch (const UnsupportedSchemaError& e) {
        EXPECT_EQ(e.what(), message) << row.label;
      }
      EXPECT_EQ(ReadFile(db), before) << row.label;
    }
    EXPECT_FALSE(RepairDbSchema::IsCurrentExisting(db.string())) << row.label;
  }
}

// What a creation cut short between its tables leaves (an older build committed table by table
// and set the version last): version 0, a part of this schema, no row. Ensure finishes it; the same
// file holding a row, or a table of its own making, is somebody's data and is refused untouched.
TEST_F(RepairDbSchemaTest, AVersionZeroFileWithOnlyPartOfThisSchemaAndNoRowIsFinished) {
  RepairDbSchema::Ensure(DbPath().string());
  const std::string partial =
      Sqlite3(DbPath(), "SELECT group_concat(sql, ';') || ';' FROM sqlite_master WHERE name IN "
                        "('RepairSet', 'RepairGroup', 'RepairGroupMember');");
  struct Row {
    std::string label;
    std::string extra;  // run after the partial schema
    bool finished;
  };
  for (const Row& row : {
           Row{"tables only", "", true},
           Row{"one set row", "INSERT INTO RepairSet (source_snapshot_id, space, "
                              "source_fingerprint, source_chunk_count, source_total_bytes, "
                              "source_cas_physical_bytes, source_verified_at, source_state, "
                              "strategy_id, algorithm_id, algorithm_version, status, created_at) "
                              "VALUES ('s', 'main', x'01', 1, 1, 1, 't', 'clean', 'x', 'y', 1, "
                              "'building', 't');",
               false},
           Row{"a table of another make", "CREATE TABLE RepairShard (id INTEGER);", false},
           Row{"a foreign table", "CREATE TABLE Notes (x);", false},
       }) {
    TempDir dir;
    const fs::path db = dir / ".kovra/store/repair/repair.db";
    fs::create_directories(db.parent_path());
    Sqlite3(db, partial + row.extra);
    const std::string before = ReadFile(db);
    if (row.finished) {
      RepairDbSchema::Ensure(db.string());
      EXPECT_EQ(Sqlite3(db, "PRAGMA user_version;"), "1") << row.label;
      EXPECT_EQ(Sqlite3(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'index') "
                            "AND name LIKE 'Repair%' OR name LIKE 'idx_repair%';"),
                "9")
          << row.label;
      EXPECT_TRUE(RepairDbSchema::IsCurrentExisting(db.string())) << row.label;
    } else {
      EXPECT_THROW(RepairDbSchema::Ensure(db.string()), UnsupportedSchemaError) << row.label;
      EXPECT_EQ(ReadFile(db), before) << row.label;
    }
  }
}

TEST_F(RepairDbSchemaTest, ExistingModesNeedTheFileAndCreateModeTouchesNothing) {
  for (const RepairDbOpenMode mode :
       {RepairDbOpenMode::ExistingReadWrite, RepairDbOpenMode::ExistingReadOnly}) {
    try {
      RepairDb db(dir_.Str(), mode);
      ADD_FAILURE() << "opened a missing repair.db";
    } catch (const FileNotFoundError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Repair DB not found.")) << e.what();
    }
  }
  RepairDb db(dir_.Str(), RepairDbOpenMode::CreateReadWrite);
  EXPECT_EQ(db.DbPath(), DbPath().string());
  EXPECT_FALSE(fs::exists(dir_ / ".kovra"));
  EXPECT_FALSE(RepairDb::Exists(dir_.Str()));
  EXPECT_FALSE(RepairDbSchema::IsCurrentExisting(DbPath().string()));

  for (const auto& call : {
           std::function<void()>([] { RepairDbSchema::Ensure(" "); }),
           std::function<void()>([] { RepairDbSchema::RequireCurrentExisting(""); }),
           std::function<void()>([] { RepairDb("", RepairDbOpenMode::CreateReadWrite); }),
           std::function<void()>([] { RepairDb(" ", RepairDbOpenMode::CreateReadWrite); }),
       }) {
    EXPECT_THROW(call(), ArgumentError);
  }
  EXPECT_THROW(RepairDb(dir_.Str(), static_cast<RepairDbOpenMode>(3)), ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace kovra
