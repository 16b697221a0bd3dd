#include "core/restore/SqliteMovedStore.h"

namespace kovra {
namespace {

SqliteConnection OpenJournal(const std::string& dbPath) {
  SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadWriteCreate);
  connection.Execute(
      "CREATE TABLE IF NOT EXISTS moved (id INTEGER PRIMARY KEY AUTOINCREMENT,target TEXT NOT "
      "NULL,stash TEXT NOT NULL,is_dir INTEGER NOT NULL);");
  connection.Execute("BEGIN;");
  return connection;
}

}  // namespace

SqliteMovedStore::SqliteMovedStore(const std::string& dbPath)
    : connection_(OpenJournal(dbPath)),
      insert_(connection_.Prepare("INSERT INTO moved(target, stash, is_dir) VALUES ($t, $s, $d);")) {}

SqliteMovedStore::~SqliteMovedStore() {
  try {
    if (connection_.InTransaction()) connection_.Execute("COMMIT;");
  } catch (...) {
  }
}

void SqliteMovedStore::Add(const RestoreMovedItem& item) {
  insert_.Reset();
  insert_.Bind(1, item.TargetPath).Bind(2, item.StashPath).Bind(3, item.IsDirectoryMove ? 1 : 0);
  insert_.Run();
  if (++insertsSinceCommit_ >= kInsertsPerTransaction) CommitAndRestartTransaction();
}

void SqliteMovedStore::CommitAndRestartTransaction() {
  connection_.Execute("COMMIT;");
  connection_.Execute("BEGIN;");
  insertsSinceCommit_ = 0;
}

Generator<RestoreMovedItem> SqliteMovedStore::EnumerateReverse() {
  auto query = connection_.Prepare("SELECT target, stash, is_dir FROM moved ORDER BY id DESC;");
  while (query.Step()) {
    RestoreMovedItem item{query.GetText(0), query.GetText(1), query.GetInt64(2) != 0};
    co_yield std::move(item);
  }
}

}  // namespace kovra
