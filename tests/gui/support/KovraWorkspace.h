#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra::test {

// A workspace made by the real `kovra`, for the desktop readers: Run fails the test when the
// command fails. Files() and Bytes() let a test prove that reading changed nothing.
class KovraWorkspace {
 public:
  KovraWorkspace();

  const std::filesystem::path& Path() const { return dir_.Path(); }
  std::string Str() const { return dir_.Str(); }
  ProcessResult Run(const std::vector<std::string>& args) const;
  void Write(const std::string& relative, const std::string& content) const;

  // Every file under .kovra with its bytes, except what any SQLite reader of a write-ahead-log
  // database may leave: the shared-memory index (-shm), in which readers record their read marks,
  // and an empty log (-wal), which holds no data.
  std::map<std::string, std::string> RepositoryBytes() const;
  // The names of the files whose bytes differ from `before`, or that came or went.
  std::vector<std::string> ChangedSince(const std::map<std::string, std::string>& before) const;
  // The rows of `sql` as sqlite3 prints them ("|" between columns), read-only.
  std::vector<std::string> Query(const std::string& database, const std::string& sql) const;

 private:
  TempDir dir_;
};

}  // namespace kovra::test
