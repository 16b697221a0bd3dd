#pragma once

namespace kovra {

class SqliteConnection;

// A transaction that rolls back on destruction unless committed. Write transactions use
// BEGIN IMMEDIATE so the write lock is taken at the start rather than on the first write, where
// a busy database could fail a half-done operation.
class SqliteTransaction {
 public:
  enum class Kind { Deferred, Immediate };

  explicit SqliteTransaction(SqliteConnection& connection, Kind kind = Kind::Immediate);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  void Commit();
  // Rolls back now; errors of the rollback itself are swallowed so they never hide the first one.
  void Rollback() noexcept;

 private:
  SqliteConnection& connection_;
  bool open_ = true;
};

}  // namespace kovra
