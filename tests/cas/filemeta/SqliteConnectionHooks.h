#pragma once

#include <string>
#include <vector>

namespace kovra::test {

// Watches every SQLite connection the process opens while it lives (through SQLite's automatic
// extension hook), so a test can see which statements the code under test ran, with their bound
// values, and can refuse ALTER TABLE the way a read-only or locked-down schema would. Connections
// opened before construction are not watched. One instance at a time.
class SqliteConnectionHooks {
 public:
  struct TracedStatement {
    std::string sql;       // as prepared
    std::string expanded;  // with the bound values written in; text is cut at a NUL byte
    const void* connection = nullptr;  // the sqlite3 handle that ran it
  };

  explicit SqliteConnectionHooks(bool refuseAlterTable = false);
  ~SqliteConnectionHooks();
  SqliteConnectionHooks(const SqliteConnectionHooks&) = delete;
  SqliteConnectionHooks& operator=(const SqliteConnectionHooks&) = delete;

  // Every run of a statement whose text contains `part`, oldest first.
  std::vector<TracedStatement> Runs(const std::string& part) const;
  void Clear();
};

}  // namespace kovra::test
