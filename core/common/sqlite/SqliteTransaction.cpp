#include "core/common/sqlite/SqliteTransaction.h"

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

SqliteTransaction::SqliteTransaction(SqliteConnection& connection, Kind kind)
    : connection_(connection) {
  connection_.Execute(kind == Kind::Immediate ? "BEGIN IMMEDIATE;" : "BEGIN;");
}

SqliteTransaction::~SqliteTransaction() { Rollback(); }

void SqliteTransaction::Commit() {
  connection_.Execute("COMMIT;");
  open_ = false;
}

void SqliteTransaction::Rollback() noexcept {
  if (!open_) return;
  open_ = false;
  if (!connection_.InTransaction()) return;
  try {
    connection_.Execute("ROLLBACK;");
  } catch (...) {
    // The first failure is the one the caller reports.
  }
}

}  // namespace kovra
