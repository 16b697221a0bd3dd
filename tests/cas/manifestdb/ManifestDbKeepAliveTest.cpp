#include "core/cas/manifestdb/ManifestDbKeepAlive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// While a command holds the database open, a writer commits and empties the log as it would
// with nobody else there: the idle connection holds no read that a checkpoint must wait out.
TEST(ManifestDbKeepAliveTest, AWriterCommitsAndCheckpointsWhileItIsHeld) {
  test::TempDir dir;
  const std::string path = (dir / "manifest.db").string();
  SqliteConnection writer(path, SqliteConnection::Mode::ReadWriteCreate);
  writer.Execute("PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);");

  const ManifestDbKeepAlive held(path);
  writer.Execute("INSERT INTO t VALUES (2);");
  SqliteStatement checkpoint = writer.Prepare("PRAGMA wal_checkpoint(TRUNCATE);");
  ASSERT_TRUE(checkpoint.Step());
  EXPECT_EQ(checkpoint.GetInt64(0), 0) << "the checkpoint was kept waiting";
  EXPECT_EQ(fs::file_size(path + "-wal"), 0u);

  SqliteConnection reader(path, SqliteConnection::Mode::ReadOnly);
  EXPECT_EQ(reader.QueryInt64("SELECT count(*) FROM t;"), 2);
}

// A database that is missing or is no database leaves the keep-alive empty and the path as it
// was: reporting it is the readers' part.
TEST(ManifestDbKeepAliveTest, WhatCannotBeOpenedIsLeftAsItIs) {
  test::TempDir dir;
  const std::string missing = (dir / "missing.db").string();
  { const ManifestDbKeepAlive held(missing); }
  EXPECT_FALSE(fs::exists(missing));

  const std::string garbage = (dir / "garbage.db").string();
  test::WriteFile(garbage, std::string(4096, 'x'));
  { const ManifestDbKeepAlive held(garbage); }
  EXPECT_EQ(test::ReadFile(garbage), std::string(4096, 'x'));
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
