#include "core/restore/SqliteMovedStore.h"

#include <vector>

namespace kovra {
namespace {

SqliteConnection OpenJournal(const std::string& dbPath) {
  SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadWriteCreate);
  connection.Execute(
      "CREATE TABLE IF NOT EXISTS moved (id INTEGER PRIMARY KEY AUTOINCREMENT,target TEXT NOT "
      "NULL,stash TEXT NOT NULL,is_dir INTEGER NOT NULL,replaces INTEGER NOT NULL,identity "
      "BLOB,content TEXT NOT NULL);");
  connection.Execute("BEGIN;");
  return connection;
}

}  // namespace

SqliteMovedStore::SqliteMovedStore(const std::string& dbPath)
    : connection_(OpenJournal(dbPath)),
      insert_(connection_.Prepare("INSERT INTO moved(target, stash, is_dir, replaces, identity, "
                                  "content) VALUES ($t, $s, $d, "
                                  "$r, $i, $c);")) {}

SqliteMovedStore::~SqliteMovedStore() {
  try {
    if (connection_.InTransaction()) connection_.Execute("COMMIT;");
  } catch (...) {
  }
}

void SqliteMovedStore::Add(const RestoreMovedItem& item) {
  insert_.Reset();
  insert_.Bind(1, item.TargetPath).Bind(2, item.StashPath).Bind(3, item.IsFolder ? 1 : 0);
  insert_.Bind(4, item.ReplacesStashed ? 1 : 0).Bind(6, item.ContentHash);
  std::vector<std::uint8_t> identity;
  if (item.Identity) {
    item.Identity->AppendTo(identity);
    insert_.BindBlob(5, identity);
  } else {
    insert_.BindNull(5);
  }
  insert_.Run();
  if (++insertsSinceCommit_ >= kInsertsPerTransaction) CommitAndRestartTransaction();
}

void SqliteMovedStore::CommitAndRestartTransaction() {
  connection_.Execute("COMMIT;");
  connection_.Execute("BEGIN;");
  insertsSinceCommit_ = 0;
}

Generator<RestoreMovedItem> SqliteMovedStore::EnumerateReverse() {
  auto query = connection_.Prepare(
      "SELECT target, stash, is_dir, replaces, identity, content FROM moved ORDER BY id DESC;");
  while (query.Step()) {
    RestoreMovedItem item{query.GetText(0), query.GetText(1), query.GetInt64(2) != 0};
    item.ReplacesStashed = query.GetInt64(3) != 0;
    item.ContentHash = query.GetText(5);
    const auto identity = query.GetBlob(4);
    if (identity.size() == RestoreEntryIdentity::kEncodedSize) {
      item.Identity = RestoreEntryIdentity::Decode(
          std::span<const std::uint8_t, RestoreEntryIdentity::kEncodedSize>(identity.data(),
                                                                            identity.size()));
    }
    co_yield std::move(item);
  }
}

}  // namespace kovra
