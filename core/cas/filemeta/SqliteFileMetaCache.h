#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/filemeta/IBatchFileMetaCache.h"
#include "core/cas/filemeta/IFileMetaCache.h"
#include "core/common/CancellableMutex.h"

namespace kovra {

class SqliteConnection;
class SqliteError;

// The file-metadata cache in the SQLite file R/store/filemeta.db, table `file_meta_cache`. The
// database is only a cache: losing it costs re-hashing, so it has no schema version; an older
// file that lacks `last_write_utc_ticks` and `chunks_blob` gains them on the first operation,
// and its rows are filled in (backfilled) as lookups read them.
//
// Threads: every operation may be called from many threads at once; the save engine runs
// GetMany from each of its N workers in parallel. A lookup holds exactly one pooled read
// connection for its whole run and never a second, so the pool never holds more connections
// than lookups ever ran at the same time: at most one per worker. Upserts open a connection of
// their own for the call; SQLite serialises writers while WAL lets lookups read. Every connection
// waits up to 5 s for a lock held by another connection or process.
//
// Durability: when Upsert or UpsertMany returns, the rows are committed (WAL, synchronous
// NORMAL: durable across a process crash, not necessarily across a power loss).
//
// Failures: blank database path, empty or NUL-bearing entry paths: ArgumentError; use after
// Dispose: ObjectDisposedError; a cache of a newer kovra (see FileMetaCacheDbFile):
// UnsupportedSchemaError, the file untouched; database failures: SqliteError (or IoError for the
// folder); cancellation: OperationCanceledError. A stored row that cannot be decoded (bad ticks, bad
// time text, bad chunk list, bad hash) is a miss, never an error.
//
// Damage: a file can open fine and still hold a page SQLite finds malformed. Damage an operation
// meets (FileMetaCacheDbFile::IsDamage) costs only re-hashing: that lookup and every later one
// answer misses without reading the file; a write fails with the damage. The owner then calls
// SetAsideIfDamaged at a moment no operation runs, which moves the file aside like damage found
// at opening and lets the cache start over empty.
class SqliteFileMetaCache final : public IFileMetaCache, public IBatchFileMetaCache {
 public:
  // Binds the cache to `databasePath` (made absolute) and creates the folder that holds it.
  // Nothing is opened yet; the first operation creates the file and its table.
  explicit SqliteFileMetaCache(std::string_view databasePath);
  // Disposes. No operation may still be running on another thread.
  ~SqliteFileMetaCache() override;
  SqliteFileMetaCache(const SqliteFileMetaCache&) = delete;
  SqliteFileMetaCache& operator=(const SqliteFileMetaCache&) = delete;

  std::optional<FileMetaCacheEntry> Get(std::string_view logicalPath, std::stop_token stop) override;
  // Commits one row in its own transaction.
  void Upsert(const FileMetaCacheEntry& entry, std::stop_token stop) override;
  // More than 512 distinct paths are answered by one json_each statement while SQLite's
  // json_each works; otherwise, and for good once json_each has failed at run time, by a
  // prepared statement of 512 parameters run once per 512 paths.
  FileMetaCacheEntries GetMany(std::span<const std::string> logicalPaths,
                               std::stop_token stop) override;
  // Commits all entries in one transaction, in order (a later entry for a path wins), or none
  // of them when anything fails. An empty span opens nothing.
  void UpsertMany(std::span<const FileMetaCacheEntry> entries, std::stop_token stop);
  // The same for entries that do not fit in memory at once: `nextBatch` refills the vector it is
  // given and returns false when there are no more. One transaction for all of them, committed
  // only after `beforeCommit` (when given) returned; what it throws rolls everything back.
  void UpsertBatches(const std::function<bool(std::vector<FileMetaCacheEntry>&)>& nextBatch,
                     std::stop_token stop, const std::function<void()>& beforeCommit = {});

  // Closes the pooled connections; connections in use close when their lookup ends. Later
  // operations fail with ObjectDisposedError. Idempotent.
  void Dispose();

  // True once an operation met damage, until SetAsideIfDamaged moved the file away.
  bool FoundDamage() const noexcept { return damaged_.load(); }
  // When an operation met damage: closes the pooled connections, moves the file aside
  // (FileMetaCacheDbFile::MoveAside) and lets the next operation create an empty cache in its
  // place. Returns the warning to show, once per damaged file; no result without damage or when
  // the file could not be moved (lookups then keep answering misses). No other operation may run
  // meanwhile. Never throws.
  std::optional<std::string> SetAsideIfDamaged() noexcept;

  const std::string& DatabasePath() const noexcept { return databasePath_; }

 private:
  struct ReadConnection;
  class ReadLease;
  struct PendingBackfill;

  void ThrowIfDisposed() const;
  std::optional<FileMetaCacheEntry> GetFromFile(std::string_view logicalPath,
                                                std::stop_token stop);
  FileMetaCacheEntries GetManyFromFile(std::span<const std::string> logicalPaths,
                                       std::stop_token stop);
  // Remembers `error` when it is damage; returns whether it was.
  bool NoteDamage(const SqliteError& error) noexcept;
  void EnsureInitialized(std::stop_token stop);
  std::unique_ptr<SqliteConnection> OpenConnection() const;
  void DetectAndMigrateOptionalColumnsBestEffort(SqliteConnection& connection);
  void DetectJsonEachBestEffort(SqliteConnection& connection);
  std::unique_ptr<ReadConnection> AcquireReadConnection();
  void ReleaseReadConnection(std::unique_ptr<ReadConnection> connection);
  void WriteEntries(SqliteConnection& connection, std::span<const FileMetaCacheEntry> entries,
                    std::stop_token stop);
  static void BackfillBestEffort(SqliteConnection& connection,
                                 std::span<const PendingBackfill> rows);

  std::string databasePath_;
  CancellableMutex initLock_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> ticksColumn_{false};
  std::atomic<bool> blobColumn_{false};
  // Cleared for good by the first lookup whose json_each statement fails.
  std::atomic<bool> jsonEachUsable_{false};
  std::atomic<bool> disposed_{false};
  std::atomic<bool> damaged_{false};
  std::mutex damageMutex_;
  std::string damageReason_;  // the first damage met; guarded by damageMutex_
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<ReadConnection>> pool_;
};

}  // namespace kovra
