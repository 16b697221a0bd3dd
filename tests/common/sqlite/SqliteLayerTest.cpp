/*
 * Exercises the SQLite wrappers against real database files in a temporary folder: bound values
 * must survive a round trip, work left uncommitted must vanish, and lock conflicts, bad SQL and a
 * missing file must surface as SqliteError.
 */
#include <gtest/gtest.h>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(SqliteLayerTest, BindsTextWithEmbeddedNulAndRollsBackUncommittedWork) {
  test::TempDir dir;
  SqliteConnection db((dir / "t.db").string(), SqliteConnection::Mode::ReadWriteCreate);
  db.Execute("CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB);");
  {
    SqliteTransaction tx(db);
    // The explicit length of 3 matters: built from the literal alone, the view would end at the
    // NUL and bind just "a".
    db.Prepare("INSERT INTO t VALUES(?1, ?2);")
        .Bind(1, std::string_view("a\0b", 3))
        .BindBlob(2, {})
        .Run();
    tx.Commit();
  }
  {
    // Leaving this scope without Commit must undo the insert, so the query below finds a single
    // row.
    SqliteTransaction tx(db);
    db.Execute("INSERT INTO t VALUES('lost', NULL);");
  }
  auto query = db.Prepare("SELECT k, v FROM t;");
  ASSERT_TRUE(query.Step());
  EXPECT_EQ(query.GetText(0), std::string("a\0b", 3));
  // Zero bytes were bound as a blob, which SQLite keeps distinct from NULL.
  EXPECT_FALSE(query.IsNull(1));
  EXPECT_FALSE(query.Step());
  EXPECT_TRUE(db.ColumnExists("t", "v"));
  EXPECT_FALSE(db.TableExists("missing"));
}

TEST(SqliteLayerTest, BusyDatabaseAndBadSqlRaiseSqliteErrors) {
  test::TempDir dir;
  const std::string path = (dir / "t.db").string();
  SqliteConnection writer(path, SqliteConnection::Mode::ReadWriteCreate);
  writer.Execute("PRAGMA journal_mode=WAL; CREATE TABLE t(x);");
  // Stays open until the test ends, so the second connection's transaction is refused in its
  // constructor.
  SqliteTransaction held(writer);
  SqliteConnection other(path, SqliteConnection::Mode::ReadWrite);
  try {
    SqliteTransaction tx(other);
    FAIL() << "the second writer should be refused";
  } catch (const SqliteError& e) {
    EXPECT_TRUE(e.IsBusy());
  }
  EXPECT_THROW(other.Prepare("SELECT nope FROM;"), SqliteError);
  EXPECT_THROW(SqliteConnection((dir / "missing.db").string(), SqliteConnection::Mode::ReadOnly),
               SqliteError);
}

}  // namespace
}  // namespace kovra
