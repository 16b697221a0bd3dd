#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/activity/ActivityClearResult.h"
#include "core/activity/ActivityDbOpenMode.h"
#include "core/activity/ActivityEntry.h"
#include "core/activity/ActivityPruneResult.h"
#include "core/activity/ActivitySettings.h"
#include "core/activity/ActivityStatus.h"

namespace kovra {

class SqliteConnection;

// The activity log's database .kovra/activity/activity.db: one row per recorded run in
// activity_entries, the chain head and the prune bookkeeping in activity_meta.
//
// An ActivityDb keeps no connection: every operation opens its own (WAL, busy timeout 5000 ms,
// private cache) and closes it before returning, on success and on failure. It may therefore be
// used from any thread, one operation at a time per object. Writers of different processes are
// serialised by SQLite: append, prune and clear begin with BEGIN IMMEDIATE, so the head hash an
// entry chains to is read under the same write lock that inserts the entry. What a write
// operation returns from has been committed.
//
// Failures: ArgumentError for bad arguments; FileNotFoundError / InvalidDataError from the
// constructor in the existing modes (missing database, other schema version); SqliteError for
// database failures (a lock not obtained within 5000 ms among them); OperationCanceledError when
// `stop` is requested between statements. A failed write leaves no part of its changes.
class ActivityDb {
 public:
  using CreateEntry = std::function<ActivityEntry(const std::string& prevHash)>;

  // Fails for a blank root ("workspaceRoot"); in the existing modes also for a missing database or
  // one of another schema version.
  ActivityDb(std::string_view workspaceRoot, ActivityDbOpenMode openMode);

  const std::string& DatabasePath() const { return databasePath_; }

  // Ensures the schema, then inserts each of the six meta keys that is missing. Repeating it
  // changes nothing, the epoch included.
  void EnsureInitialized(std::stop_token stop = {});
  // Appends the entry that `createEntry` builds from the current head hash (the zero hash for an
  // empty or blank head) and makes it the head. With `settings` whose PruneOnAppend is set, the log
  // is pruned in the same transaction. `createEntry` runs under the write lock; when it throws,
  // nothing is stored.
  void AppendEntry(const CreateEntry& createEntry, std::stop_token stop,
                   const ActivitySettings* settings);
  // Newest first (started_utc_ticks, then id, both descending); `since` inclusive, `until`
  // exclusive. A limit below 1 gives an empty list without opening the database.
  std::vector<ActivityEntry> ListEntries(int skip, int limit, std::optional<std::int64_t> since,
                                         std::optional<std::int64_t> until,
                                         std::stop_token stop = {});
  // Every entry in the order it was appended: the order of the hash chain.
  std::vector<ActivityEntry> ListEntriesOldestFirst(std::stop_token stop = {});
  // Index 0 is the newest entry.
  std::optional<ActivityEntry> GetEntryByIndex(int index, std::stop_token stop = {});
  // Entries whose id equals the selector, or whose compact id (no hyphens) starts with the
  // selector's hex digits, ignoring case and hyphens; newest first, at most `limit` (2 for a limit
  // below 1). A blank selector gives nothing.
  std::vector<ActivityEntry> FindEntriesByIdOrPrefix(std::string_view selector, int limit,
                                                     std::stop_token stop = {});
  ActivityStatus GetStatus(std::shared_ptr<const ActivitySettings> settings,
                           std::stop_token stop = {});
  // The summed sizes of the database file and its -wal and -shm files; a missing or unreadable
  // file counts 0. Never fails.
  std::int64_t GetDatabaseBytes() const;

  // Deletes the beginning of the chain by age, count and size as the settings ask, keeping the
  // last appended entry, and records
  // the pruned prefix; after a deletion it checkpoints, vacuums and checkpoints again, and reports
  // the size after.
  ActivityPruneResult Prune(const ActivitySettings& settings, std::stop_token stop = {});
  // Deletes every entry and starts a new epoch; then gives the space back as Prune does.
  ActivityClearResult Clear(std::stop_token stop = {});
  void CheckpointTruncate(std::stop_token stop = {});
  void Vacuum(std::stop_token stop = {});

 private:
  struct DeleteStats {
    std::int64_t count = 0;
    std::int64_t maxStarted = 0;
  };

  SqliteConnection Open(std::stop_token stop) const;
  ActivityPruneResult PruneInOpenTransaction(SqliteConnection& connection,
                                             const ActivitySettings& settings,
                                             std::stop_token stop);
  DeleteStats DeleteByRetention(SqliteConnection& connection, std::int64_t cutoff,
                                std::stop_token stop);
  DeleteStats DeleteOldest(SqliteConnection& connection, std::int64_t number,
                           std::stop_token stop);
  // Checkpoint, vacuum and checkpoint again: gives the pages of deleted rows back to the file
  // system.
  void ReclaimSpace(std::stop_token stop);
  // Runs `work` between BEGIN IMMEDIATE and COMMIT; rolls back on any failure and passes it on.
  static void InWriteTransaction(SqliteConnection& connection, std::stop_token stop,
                                 const std::function<void()>& work);

  std::string workspaceRoot_;
  std::string databasePath_;
  ActivityDbOpenMode openMode_;
};

}  // namespace kovra
