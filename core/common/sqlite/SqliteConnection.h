#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/fs/UniqueFd.h"

namespace kovra {

class SqliteStatement;

// One SQLite connection, closed on destruction. Not thread-safe: one thread uses it at a time.
// Raw SQLite waits 0 ms on a locked database, so every caller sets the busy timeout its database
// asks for. Failures throw SqliteError naming the database file. A database below a repository
// folder is opened through its folder reached without following links (RepositoryFolders), which
// the connection keeps open, so neither the file nor SQLite's files beside it are reached through
// a link: a link on the way, or a link or special file at the database or its "-wal", "-shm" or
// "-journal", is InvalidDataError.
class SqliteConnection {
 public:
  // A ReadOnly opening of a database on a read-only mount reads it as immutable (no locks, no
  // "-shm"), unless a "-wal" with content lies beside it.
  enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

  SqliteConnection(const std::string& path, Mode mode);
  ~SqliteConnection();
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs one or more statements that take no parameters and whose rows are discarded.
  void Execute(std::string_view sql);
  SqliteStatement Prepare(std::string_view sql);
  // The first column of the first row of a parameterless query, or no result when it has none.
  std::optional<std::int64_t> QueryInt64(std::string_view sql);
  std::optional<std::string> QueryText(std::string_view sql);

  void SetBusyTimeout(int milliseconds);
  bool TableExists(std::string_view table);
  bool ColumnExists(std::string_view table, std::string_view column);
  std::int64_t LastInsertRowId() const;
  int Changes() const;
  bool InTransaction() const;
  // Writes the changed pages held in memory by this connection's open write transaction to the
  // disk (the log, in WAL mode) without committing them, so the commit has less left to write.
  void FlushCache();

  const std::string& Path() const noexcept { return path_; }
  sqlite3* Handle() const noexcept { return db_; }
  // Throws SqliteError for `code` with this connection's message, prefixed with `what`.
  [[noreturn]] void ThrowError(int code, std::string_view what) const;

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
  // The database's folder below a repository; SQLite reaches its files through it, so it stays
  // open until the destructor has closed the connection.
  UniqueFd folder_;
};

}  // namespace kovra
