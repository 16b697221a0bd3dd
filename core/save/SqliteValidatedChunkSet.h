#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/save/IValidatedChunkSet.h"

namespace kovra {

// The validated-chunk set of a very large full save, kept in a temporary SQLite database of its
// own (WAL, one open transaction committed every 8,192 inserts or 5 seconds, write-ahead log
// capped by a limit derived from the free disk space). Thread-safe: one statement at a time under
// its lock. Failures never reach the caller: a set that cannot open or keep its transaction
// answers true to every id, so chunks are validated again rather than skipped.
class SqliteValidatedChunkSet final : public IValidatedChunkSet {
 public:
  // Opens (or creates) the set at `dbPath`. Throws ArgumentNullError ("dbPath") for a blank path.
  SqliteValidatedChunkSet(std::string dbPath, bool deleteOnDispose);
  ~SqliteValidatedChunkSet() override;
  SqliteValidatedChunkSet(const SqliteValidatedChunkSet&) = delete;
  SqliteValidatedChunkSet& operator=(const SqliteValidatedChunkSet&) = delete;

  // A new set in tempRoot/<name>_<32 hex>.sqlite; creates the folder. Throws ArgumentNullError
  // ("tempRoot") for a blank folder.
  static std::unique_ptr<SqliteValidatedChunkSet> CreateTemp(const std::string& tempRoot,
                                                             const std::string& name,
                                                             bool deleteOnDispose);

  bool TryMarkValidated(std::string_view chunkId) override;
  // Commits, closes and, when asked at construction, deletes the database and its side files.
  // Idempotent; the destructor calls it.
  void Dispose() noexcept;

  bool IsEnabled() const;
  const std::string& DbPath() const noexcept { return dbPath_; }

  static std::int64_t ComputeWalLimitBytes(const std::string& dbPath);

 private:
  void TryInitialize() noexcept;
  void RotateIfNeeded(bool force) noexcept;
  void TryCommitAndContinue(bool closeAfter, bool checkpoint) noexcept;
  bool TryBeginTransaction() noexcept;
  void CloseAll() noexcept;

  mutable std::mutex lock_;
  const std::string dbPath_;
  const std::string walPath_;
  const bool deleteOnDispose_;
  std::int64_t walLimitBytes_ = 0;
  std::int64_t autoCheckpointPages_ = 0;
  std::unique_ptr<SqliteConnection> connection_;
  std::optional<SqliteStatement> insert_;
  bool inTransaction_ = false;
  bool disposed_ = false;
  std::int32_t insertsSinceCommit_ = 0;
  std::int64_t insertsTotal_ = 0;
  std::int32_t insertsInTransaction_ = 0;
  std::chrono::steady_clock::time_point transactionStarted_;
};

}  // namespace kovra
