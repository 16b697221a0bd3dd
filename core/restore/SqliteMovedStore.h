#pragma once

#include <cstdint>
#include <string>

#include "core/common/Generator.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/restore/RestoreMovedItem.h"

namespace kovra {

// The restore journal in a SQLite file (moved.sqlite): one table `moved` (an item's fields, its
// identity as RestoreEntryIdentity's encoded form), written inside one
// open transaction that is committed every 2,048 inserts. Reading back happens on the same
// connection inside the open transaction, so uncommitted rows are read too. No pragmas: the file
// is scratch space of one run. One thread; SqliteError on failure.
class SqliteMovedStore {
 public:
  static constexpr int kInsertsPerTransaction = 2048;

  explicit SqliteMovedStore(const std::string& dbPath);
  // Commits and closes; failures are ignored (the file is thrown away with the run).
  ~SqliteMovedStore();
  SqliteMovedStore(const SqliteMovedStore&) = delete;
  SqliteMovedStore& operator=(const SqliteMovedStore&) = delete;

  void Add(const RestoreMovedItem& item);
  void CommitAndRestartTransaction();
  // Newest first (descending id). The store must outlive the stream.
  Generator<RestoreMovedItem> EnumerateReverse();

 private:
  SqliteConnection connection_;
  SqliteStatement insert_;
  int insertsSinceCommit_ = 0;
};

}  // namespace kovra
