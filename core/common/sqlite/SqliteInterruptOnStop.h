#pragma once

#include <functional>
#include <optional>
#include <stop_token>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

// Ends the statements of one connection when a stop is requested, so that a statement that runs
// for seconds (a scan of a whole table, a checkpoint, a vacuum) does not hold up a cancelled
// command: a progress handler fails every statement that steps on after the stop, and the stop
// itself interrupts the operation under way (sqlite3_interrupt, which SQLite allows from any
// thread). The interrupted statement throws SqliteError (SQLITE_INTERRUPT); an open transaction
// is rolled back as after any failed statement. The caller tells the cancellation from that
// error by its own token.
//
// Lives on the connection's thread, inside the connection's lifetime: it must be destroyed
// before the connection closes (declare it after the connection). Not copyable or movable.
class SqliteInterruptOnStop {
 public:
  SqliteInterruptOnStop(SqliteConnection& connection, std::stop_token stop);
  ~SqliteInterruptOnStop();
  SqliteInterruptOnStop(const SqliteInterruptOnStop&) = delete;
  SqliteInterruptOnStop& operator=(const SqliteInterruptOnStop&) = delete;

 private:
  static int Progress(void* stop) noexcept;

  sqlite3* db_;
  std::stop_token stop_;
  // Last, so that it is gone (and any call of it has returned) before the handler is removed.
  std::optional<std::stop_callback<std::function<void()>>> interrupt_;
};

}  // namespace kovra
