/*
 * Stores the activity log as a hash chain in SQLite and cuts it back by age, count and size.
 * Writes go through InWriteTransaction, so the entry rows and the meta rows that name the chain's
 * head and its oldest kept entry change together or not at all. Append and Prune share
 * PruneInOpenTransaction, whose helpers delete only from the beginning of the chain and leave the
 * last entry. Space is given back only after the commit, on separate connections. In the creating
 * mode EnsureInitialized has to run before the other operations, as the constructor does not touch
 * the database then.
 */
#include "core/activity/ActivityDb.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/activity/ActivityDbSchema.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace {

// How long a statement waits for another connection's lock before SQLite reports the database as
// busy.
constexpr int kBusyTimeoutMs = 5000;
// One day in ticks of 100 ns: 86,400 seconds times 10,000,000.
constexpr std::int64_t kTicksPerDay = 864'000'000'000;

// ReadEntry reads these columns by position, so a change of their order here must be made there
// too. The trailing space lets a WHERE clause be appended directly.
constexpr std::string_view kEntryColumns =
    "SELECT id, started_utc_ticks, ended_utc_ticks, duration_ms, command_line, result, "
    "exit_code, error_message, prev_hash, entry_hash FROM activity_entries ";
// The id settles the order of entries with equal starts, which keeps pages taken with LIMIT and
// OFFSET consistent with each other.
constexpr std::string_view kNewestFirst = " ORDER BY started_utc_ticks DESC, id DESC";
// The order entries were appended in, which is the order of the hash chain. Runs of different
// processes are appended when they end, so a run that started earlier may follow one that
// started later: the chain, and everything that must cut it only at its beginning (pruning, its
// anchor, verification), follows the append order. SQLite gives rows of a table without an
// INTEGER PRIMARY KEY increasing rowids in insert order, and VACUUM keeps their order.
constexpr std::string_view kAppendOrder = " ORDER BY rowid ASC";

void Bind(SqliteStatement& statement, const char* name, std::string_view value) {
  statement.Bind(statement.ParameterIndex(name), value);
}

void Bind(SqliteStatement& statement, const char* name, std::int64_t value) {
  statement.Bind(statement.ParameterIndex(name), value);
}

// Gives no value for a missing key; callers choose their own default, such as empty text for an id
// or the zero hash for a hash.
std::optional<std::string> ReadMetaValue(SqliteConnection& connection, std::string_view key) {
  SqliteStatement statement = connection.Prepare("SELECT value FROM activity_meta WHERE key = $key;");
  Bind(statement, "$key", key);
  if (!statement.Step()) return std::nullopt;
  return statement.GetOptionalText(0);
}

// A missing or blank hash reads as the zero hash, so the first entry of an empty log chains to a
// fixed value.
std::string ReadHashMeta(SqliteConnection& connection, std::string_view key) {
  const auto value = ReadMetaValue(connection, key);
  return value && !AsciiText::IsBlank(*value) ? *value : std::string(kActivityZeroHash);
}

// Overwrites an existing value, unlike InsertMetaIfMissing, which leaves it alone. The conflict
// clause relies on key being unique in activity_meta.
void UpsertMeta(SqliteConnection& connection, std::string_view key, std::string_view value) {
  SqliteStatement statement = connection.Prepare(
      "INSERT INTO activity_meta(key, value) VALUES($key, $value) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
  Bind(statement, "$key", key);
  Bind(statement, "$value", value);
  statement.Run();
}

void InsertMetaIfMissing(SqliteConnection& connection, std::string_view key,
                         std::string_view value) {
  SqliteStatement statement = connection.Prepare(
      "INSERT OR IGNORE INTO activity_meta(key, value) VALUES($key, $value);");
  Bind(statement, "$key", key);
  Bind(statement, "$value", value);
  statement.Run();
}

std::int64_t CountEntries(SqliteConnection& connection) {
  return connection.QueryInt64("SELECT COUNT(*) FROM activity_entries;").value_or(0);
}

// The bytes the log's pages actually hold. SQLite files do not shrink when rows are deleted, so
// a limit measured on file sizes would cut the log down to one entry on every append once the
// files had grown past it.
std::int64_t LogicalDatabaseBytes(SqliteConnection& connection) {
  // Free pages stay in the file after a deletion and are subtracted here: 100 pages with 30 free
  // at 4096 bytes each count as 70 * 4096 = 286,720 bytes.
  const std::int64_t pages = connection.QueryInt64("PRAGMA page_count;").value_or(0);
  const std::int64_t free = connection.QueryInt64("PRAGMA freelist_count;").value_or(0);
  const std::int64_t pageSize = connection.QueryInt64("PRAGMA page_size;").value_or(0);
  return std::max<std::int64_t>(0, pages - free) * pageSize;
}

// The indexes follow the column order of kEntryColumns. The error message is the one column read
// as optional, so an entry without one stays distinct from an entry with empty text.
ActivityEntry ReadEntry(const SqliteStatement& row) {
  ActivityEntry entry;
  entry.Id = row.GetText(0);
  entry.StartedUtcTicks = row.GetInt64(1);
  entry.EndedUtcTicks = row.GetInt64(2);
  entry.DurationMs = row.GetInt64(3);
  entry.CommandLine = row.GetText(4);
  entry.Result = row.GetText(5);
  entry.ExitCode = static_cast<std::int32_t>(row.GetInt64(6));
  entry.ErrorMessage = row.GetOptionalText(7);
  entry.PrevHash = row.GetText(8);
  entry.EntryHash = row.GetText(9);
  return entry;
}

// Checks for cancellation at each row, so that reading a long log can be stopped midway; the rows
// read so far are then discarded.
std::vector<ActivityEntry> ReadEntries(SqliteStatement& statement, std::stop_token stop) {
  std::vector<ActivityEntry> entries;
  while (statement.Step()) {
    ThrowIfCancellationRequested(stop);
    entries.push_back(ReadEntry(statement));
  }
  return entries;
}

// Accepts only text that is a number as a whole: " +42 " gives 42, while "42x", empty text and
// values beyond 64 bits give the fallback.
std::int64_t ParseInt64OrDefault(const std::optional<std::string>& text, std::int64_t fallback) {
  if (!text) return fallback;
  std::string_view digits = AsciiText::Trim(*text);
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return fallback;
  }
  return value;
}

std::string CreateEpoch() { return KovraUuid::NewV7(); }

// Makes LIKE wildcards in user text literal: "a_b%" becomes "a\_b\%". It works only with ESCAPE
// '\' in the statement, as SQLite's LIKE has no escape character by default.
std::string EscapeLike(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::int64_t FileBytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// The switch has no default; a value outside the enumeration, such as one made by a cast, falls
// through to the throw.
SqliteConnection::Mode ConnectionMode(ActivityDbOpenMode mode) {
  switch (mode) {
    case ActivityDbOpenMode::CreateReadWrite: return SqliteConnection::Mode::ReadWriteCreate;
    case ActivityDbOpenMode::ExistingReadWrite: return SqliteConnection::Mode::ReadWrite;
    case ActivityDbOpenMode::ExistingReadOnly: return SqliteConnection::Mode::ReadOnly;
  }
  throw ArgumentOutOfRangeError("The activity database open mode is not known.", "openMode");
}

}  // namespace

ActivityDb::ActivityDb(std::string_view workspaceRoot, ActivityDbOpenMode openMode)
    : openMode_(openMode) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("Workspace root must not be null or empty.", "workspaceRoot");
  }
  // Called only for its check: an unknown mode is rejected here, before any path is built or the
  // schema is looked at.
  ConnectionMode(openMode);
  workspaceRoot_ = std::string(workspaceRoot);
  databasePath_ = KovraPaths::GetActivityDbPath(workspaceRoot);
  // The creating mode skips this check because the database may not exist yet; EnsureInitialized
  // builds the schema later.
  if (openMode != ActivityDbOpenMode::CreateReadWrite) {
    ActivityDbSchema::RequireCurrentExisting(databasePath_);
  }
}

SqliteConnection ActivityDb::Open(std::stop_token stop) const {
  ThrowIfCancellationRequested(stop);
  SqliteConnection connection(databasePath_, ConnectionMode(openMode_));
  connection.SetBusyTimeout(kBusyTimeoutMs);
  return connection;
}

// Commits only when the work returns normally and no stop was requested meanwhile. On an exception
// from either check or from the work, the transaction object goes out of scope uncommitted and
// rolls back. There is no check after the commit, so a write that was committed here is not
// reported as canceled by this method.
void ActivityDb::InWriteTransaction(SqliteConnection& connection, std::stop_token stop,
                                    const std::function<void()>& work) {
  ThrowIfCancellationRequested(stop);
  SqliteTransaction transaction(connection);
  work();
  ThrowIfCancellationRequested(stop);
  transaction.Commit();
}

void ActivityDb::EnsureInitialized(std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  // The schema must exist before the connection below can query activity_meta.
  ActivityDbSchema::Ensure(databasePath_);
  SqliteConnection connection = Open(stop);
  // Every recorded run initialises the log first; an initialised log needs no write transaction.
  if (connection
          .QueryInt64("SELECT COUNT(*) FROM activity_meta WHERE key IN ('activity_epoch', "
                      "'head_id', 'head_hash', 'retained_from_id', 'retained_from_prev_hash', "
                      "'pruned_until_utc_ticks');")
          .value_or(0) == 6) {
    return;
  }
  const std::string zeroHash(kActivityZeroHash);
  // Another process may have filled in the keys since the count above. INSERT OR IGNORE then keeps
  // its values, so two processes that start together end up with the same epoch.
  InWriteTransaction(connection, stop, [&] {
    InsertMetaIfMissing(connection, "activity_epoch", CreateEpoch());
    InsertMetaIfMissing(connection, "head_id", "");
    InsertMetaIfMissing(connection, "head_hash", zeroHash);
    InsertMetaIfMissing(connection, "retained_from_id", "");
    InsertMetaIfMissing(connection, "retained_from_prev_hash", zeroHash);
    InsertMetaIfMissing(connection, "pruned_until_utc_ticks", "0");
  });
}

// Reads the head, builds and inserts the entry, moves the head and prunes if asked, all under one
// write lock. Without that lock two processes could chain their entries to the same predecessor
// and fork the chain.
void ActivityDb::AppendEntry(const CreateEntry& createEntry, std::stop_token stop,
                             const ActivitySettings* settings) {
  if (!createEntry) throw ArgumentNullError("The entry factory must not be null.", "createEntry");
  SqliteConnection connection = Open(stop);
  bool pruned = false;
  InWriteTransaction(connection, stop, [&] {
    const ActivityEntry entry = createEntry(ReadHashMeta(connection, "head_hash"));
    SqliteStatement insert = connection.Prepare(
        "INSERT INTO activity_entries(id, started_utc_ticks, ended_utc_ticks, duration_ms, "
        "command_line, result, exit_code, error_message, prev_hash, entry_hash) VALUES($id, "
        "$started_utc_ticks, $ended_utc_ticks, $duration_ms, $command_line, $result, $exit_code, "
        "$error_message, $prev_hash, $entry_hash);");
    Bind(insert, "$id", entry.Id);
    Bind(insert, "$started_utc_ticks", entry.StartedUtcTicks);
    Bind(insert, "$ended_utc_ticks", entry.EndedUtcTicks);
    Bind(insert, "$duration_ms", entry.DurationMs);
    Bind(insert, "$command_line", entry.CommandLine);
    Bind(insert, "$result", entry.Result);
    Bind(insert, "$exit_code", static_cast<std::int64_t>(entry.ExitCode));
    // Bound as an optional rather than through the local Bind helpers, which take only text and
    // integers.
    insert.Bind(insert.ParameterIndex("$error_message"), entry.ErrorMessage);
    Bind(insert, "$prev_hash", entry.PrevHash);
    Bind(insert, "$entry_hash", entry.EntryHash);
    insert.Run();
    // The id and the hash of the head must change together with the insert, because the next
    // append chains to head_hash.
    UpsertMeta(connection, "head_id", entry.Id);
    UpsertMeta(connection, "head_hash", entry.EntryHash);
    // Pruning comes after the insert, so the limits count the new entry. It is then the last
    // appended one, which pruning keeps, so the head just written stays valid.
    if (settings && settings->PruneOnAppend) {
      pruned = PruneInOpenTransaction(connection, *settings, stop).DeletedEntries > 0;
    }
  });
  if (pruned) {
    // Gives the pages of the deleted rows back from the WAL file; the append stands either way.
    try {
      // Runs after the commit and without the stop token, so a late cancellation cannot make a
      // stored entry look like a failed append.
      CheckpointTruncate();
    } catch (const std::exception&) {
    }
  }
}

std::vector<ActivityEntry> ActivityDb::ListEntries(int skip, int limit,
                                                   std::optional<std::int64_t> since,
                                                   std::optional<std::int64_t> until,
                                                   std::stop_token stop) {
  if (skip < 0) {
    throw ArgumentOutOfRangeError("The number of entries to skip must not be negative.", "skip");
  }
  if (limit < 1) return {};
  // Only the placeholders that the chosen filter needs enter the SQL, and the binds below follow
  // the same conditions; a change to one side needs the same change on the other.
  std::string sql(kEntryColumns);
  if (since && until) {
    // The range is half open: for 100 to 200, a start of 100 is listed and one of 200 is not, so
    // adjoining ranges do not list an entry twice.
    sql += "WHERE started_utc_ticks >= $since AND started_utc_ticks < $until";
  } else if (since) {
    sql += "WHERE started_utc_ticks >= $since";
  } else if (until) {
    sql += "WHERE started_utc_ticks < $until";
  }
  sql += kNewestFirst;
  sql += " LIMIT $limit OFFSET $skip;";
  SqliteConnection connection = Open(stop);
  SqliteStatement statement = connection.Prepare(sql);
  if (since) Bind(statement, "$since", *since);
  if (until) Bind(statement, "$until", *until);
  Bind(statement, "$limit", static_cast<std::int64_t>(limit));
  Bind(statement, "$skip", static_cast<std::int64_t>(skip));
  return ReadEntries(statement, stop);
}

std::vector<ActivityEntry> ActivityDb::ListEntriesOldestFirst(std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  SqliteStatement statement =
      connection.Prepare(std::string(kEntryColumns) + std::string(kAppendOrder) + ";");
  return ReadEntries(statement, stop);
}

std::optional<ActivityEntry> ActivityDb::GetEntryByIndex(int index, std::stop_token stop) {
  if (index < 0) {
    throw ArgumentOutOfRangeError("The entry index must not be negative.", "index");
  }
  // The index becomes the OFFSET of a one-row page, so it counts in start order and not in chain
  // order. An index past the end gives an empty page and thus no entry.
  auto entries = ListEntries(index, 1, std::nullopt, std::nullopt, stop);
  if (entries.empty()) return std::nullopt;
  return std::move(entries.front());
}

std::vector<ActivityEntry> ActivityDb::FindEntriesByIdOrPrefix(std::string_view selector,
                                                               int limit, std::stop_token stop) {
  if (AsciiText::IsBlank(selector)) return {};
  // The ids are lowered in the SQL as well, so case does not matter on either side. The full
  // comparison keeps the hyphens, while the prefix comparison removes them from both sides:
  // "01AB-cd" is compared as "01ab-cd" with whole ids and as "01abcd%" with compact ones.
  const std::string normalized = AsciiText::ToLower(AsciiText::Trim(selector));
  std::string compact;
  for (const char c : normalized) {
    if (c != '-') compact.push_back(c);
  }
  // Two rows are enough for a caller to tell a unique match from an ambiguous one.
  if (limit < 1) limit = 2;
  SqliteConnection connection = Open(stop);
  SqliteStatement statement = connection.Prepare(
      std::string(kEntryColumns) +
      "WHERE lower(id) = $selector OR replace(lower(id), '-', '') LIKE $compact_prefix "
      "ESCAPE '\\'" + std::string(kNewestFirst) + " LIMIT $limit;");
  Bind(statement, "$selector", normalized);
  // The percent sign is added after escaping, so it is the one wildcard in the pattern.
  Bind(statement, "$compact_prefix", EscapeLike(compact) + "%");
  Bind(statement, "$limit", static_cast<std::int64_t>(limit));
  return ReadEntries(statement, stop);
}

ActivityStatus ActivityDb::GetStatus(std::shared_ptr<const ActivitySettings> settings,
                                     std::stop_token stop) {
  if (!settings) throw ArgumentNullError("The activity settings must not be null.", "settings");
  SqliteConnection connection = Open(stop);
  ActivityStatus status;
  {
    // One read transaction, so the count and the head belong to the same moment.
    SqliteTransaction snapshot(connection, SqliteTransaction::Kind::Deferred);
    status.Entries = CountEntries(connection);
    status.HeadId = ReadMetaValue(connection, "head_id").value_or("");
    status.HeadHash = ReadHashMeta(connection, "head_hash");
    status.RetainedFromId = ReadMetaValue(connection, "retained_from_id").value_or("");
    status.RetainedFromPrevHash = ReadHashMeta(connection, "retained_from_prev_hash");
    status.PrunedUntilUtcTicks = ParseInt64OrDefault(
        ReadMetaValue(connection, "pruned_until_utc_ticks").value_or("0"), 0);
  }
  status.WorkspaceRoot = workspaceRoot_;
  status.DatabasePath = databasePath_;
  status.SettingsPath = KovraPaths::GetActivitySettingsPath(workspaceRoot_);
  status.Enabled = settings->Enabled;
  status.DatabaseBytes = GetDatabaseBytes();
  // Moved last, because Enabled is read through the same pointer above.
  status.Settings = std::move(settings);
  return status;
}

// In WAL mode recent changes may still sit in the -wal file, so the main file alone would
// understate the space in use.
std::int64_t ActivityDb::GetDatabaseBytes() const {
  return FileBytes(databasePath_) + FileBytes(databasePath_ + "-wal") +
         FileBytes(databasePath_ + "-shm");
}

ActivityPruneResult ActivityDb::Prune(const ActivitySettings& settings, std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  ActivityPruneResult result;
  // The result is assigned inside the transaction, but its size after pruning is not final until
  // the space has been reclaimed below.
  InWriteTransaction(connection, stop,
                     [&] { result = PruneInOpenTransaction(connection, settings, stop); });
  if (result.DeletedEntries >= 1) {
    // SQLite refuses VACUUM inside a transaction, so this has to wait for the commit above. It is
    // skipped when nothing was deleted, as rebuilding the file is costly.
    ReclaimSpace(stop);
    result.DatabaseBytesAfter = GetDatabaseBytes();
  }
  return result;
}

ActivityClearResult ActivityDb::Clear(std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  ActivityClearResult result;
  result.ActivityEpoch = CreateEpoch();
  const std::string zeroHash(kActivityZeroHash);
  // The count is taken under the write lock, so it matches exactly the rows that are deleted. All
  // six meta keys are written back in the same transaction, which leaves the log initialised
  // without another call of EnsureInitialized.
  InWriteTransaction(connection, stop, [&] {
    result.DeletedEntries = CountEntries(connection);
    connection.Execute("DELETE FROM activity_entries;");
    connection.Execute("DELETE FROM activity_meta;");
    UpsertMeta(connection, "activity_epoch", result.ActivityEpoch);
    UpsertMeta(connection, "head_id", "");
    UpsertMeta(connection, "head_hash", zeroHash);
    UpsertMeta(connection, "retained_from_id", "");
    UpsertMeta(connection, "retained_from_prev_hash", zeroHash);
    UpsertMeta(connection, "pruned_until_utc_ticks", "0");
  });
  ReclaimSpace(stop);
  result.DatabaseBytesAfter = GetDatabaseBytes();
  return result;
}

void ActivityDb::CheckpointTruncate(std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  // TRUNCATE copies the WAL content into the database file and then cuts the WAL file to zero
  // bytes, which the weaker checkpoint modes do not do.
  connection.Execute("PRAGMA wal_checkpoint(TRUNCATE);");
}

void ActivityDb::ReclaimSpace(std::stop_token stop) {
  CheckpointTruncate(stop);
  Vacuum(stop);
  // In WAL mode VACUUM writes the rebuilt database into the WAL file; only a checkpoint moves it
  // back and shrinks the files, so the size reported afterwards is the space actually in use.
  CheckpointTruncate(stop);
}

void ActivityDb::Vacuum(std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  connection.Execute("VACUUM;");
}

// Applies the three limits in turn, age, count and size, each to what the one before has left,
// then moves the chain's anchor to the oldest entry that remains. Must run inside a write
// transaction, so that no other process appends between the counts and the deletions.
ActivityPruneResult ActivityDb::PruneInOpenTransaction(SqliteConnection& connection,
                                                       const ActivitySettings& settings,
                                                       std::stop_token stop) {
  ActivityPruneResult result;
  result.DatabaseBytesBefore = GetDatabaseBytes();
  std::int64_t deleted = 0;
  // Starts from the stored mark, so the mark never moves back. The maximum is needed because
  // entries are cut in append order: a later cut may hold only entries that started earlier than
  // those already removed.
  std::int64_t prunedUntil =
      ParseInt64OrDefault(ReadMetaValue(connection, "pruned_until_utc_ticks"), 0);
  const auto accumulate = [&](const DeleteStats& stats) {
    deleted += stats.count;
    prunedUntil = std::max(prunedUntil, stats.maxStarted);
  };

  // Zero or a negative number of days turns the age limit off.
  if (settings.RetentionDays > 0) {
    const std::int64_t cutoff = UtcTicks::Now() - settings.RetentionDays * kTicksPerDay;
    accumulate(DeleteByRetention(connection, cutoff, stop));
  }

  std::int64_t count = CountEntries(connection);
  if (count > settings.MaxEntries) {
    accumulate(DeleteOldest(connection, count - settings.MaxEntries, stop));
  }

  // Read within the transaction, so pages freed by the two cuts above are already left out, and
  // entries are not deleted twice for the same excess.
  const std::int64_t bytes = LogicalDatabaseBytes(connection);
  count = CountEntries(connection);
  if (bytes > settings.MaxDatabaseBytes && count > 1) {
    // One proportional cut: keep the share of entries that fits the limit.
    const double share = static_cast<double>(count) *
                         static_cast<double>(settings.MaxDatabaseBytes) /
                         static_cast<double>(std::max<std::int64_t>(bytes, 1));
    const double floored = std::floor(share);
    std::int64_t keep = 0;
    if (std::isnan(floored)) {
      keep = 0;
    } else if (floored >= 9223372036854775808.0) {
      keep = std::numeric_limits<std::int64_t>::max();
    } else {
      keep = static_cast<std::int64_t>(floored);
    }
    // Keeps at least one entry and deletes at least one, even for a limit of 0 or one just below
    // the current size. The range is valid because count is above 1 here.
    keep = std::clamp<std::int64_t>(keep, 1, count - 1);
    accumulate(DeleteOldest(connection, std::clamp<std::int64_t>(count - keep, 1, count - 1), stop));
  }

  // Without a deletion the stored anchor still holds, so it is only reported and nothing is
  // written.
  if (deleted == 0) {
    result.RetainedFromId = ReadMetaValue(connection, "retained_from_id").value_or("");
    result.RetainedFromPrevHash = ReadMetaValue(connection, "retained_from_prev_hash")
                                      .value_or(std::string(kActivityZeroHash));
  } else {
    // Read after the last cut: the first remaining entry's prev_hash names a deleted entry, and a
    // check of the shortened chain has to start from that hash instead of the zero hash.
    SqliteStatement anchor = connection.Prepare(
        "SELECT id, prev_hash FROM activity_entries" + std::string(kAppendOrder) + " LIMIT 1;");
    if (anchor.Step()) {
      result.RetainedFromId = anchor.GetText(0);
      const std::string prevHash = anchor.GetOptionalText(1).value_or("");
      result.RetainedFromPrevHash =
          AsciiText::IsBlank(prevHash) ? std::string(kActivityZeroHash) : prevHash;
    } else {
      result.RetainedFromPrevHash = std::string(kActivityZeroHash);
    }
    UpsertMeta(connection, "retained_from_id", result.RetainedFromId);
    UpsertMeta(connection, "retained_from_prev_hash", result.RetainedFromPrevHash);
    UpsertMeta(connection, "pruned_until_utc_ticks", std::to_string(prunedUntil));
  }

  result.DeletedEntries = deleted;
  result.EntriesRemaining = CountEntries(connection);
  // Measured before the commit, so it does not show the effect of the deletion yet; Prune replaces
  // it after reclaiming the space.
  result.DatabaseBytesAfter = GetDatabaseBytes();
  // Also true when this call deleted nothing but an earlier prune left its mark in activity_meta.
  result.PrunedPrefix =
      deleted > 0 || !AsciiText::IsBlank(result.RetainedFromId) || prunedUntil > 0;
  result.PrunedUntilUtcTicks = prunedUntil;
  return result;
}

namespace {

// Counts and deletes the rows a clause selects, reporting the count and the largest start among
// them (the statement's own change count is not used).
template <class BindParameters>
std::pair<std::int64_t, std::int64_t> DeleteWhere(SqliteConnection& connection,
                                                  const std::string& clause,
                                                  const BindParameters& bind) {
  // Both statements use the same clause and the same bind function, so under the caller's write
  // lock they select the same rows. The maximum has to be read first, since the rows are gone
  // afterwards.
  SqliteStatement stats = connection.Prepare(
      "SELECT COUNT(*), COALESCE(MAX(started_utc_ticks), 0) FROM activity_entries " + clause +
      ";");
  bind(stats);
  if (!stats.Step()) return {0, 0};
  const std::int64_t count = stats.GetInt64(0);
  const std::int64_t maxStarted = stats.GetInt64(1);
  if (count <= 0) return {0, 0};
  SqliteStatement remove = connection.Prepare("DELETE FROM activity_entries " + clause + ";");
  bind(remove);
  remove.Run();
  return {count, maxStarted};
}

}  // namespace

ActivityDb::DeleteStats ActivityDb::DeleteByRetention(SqliteConnection& connection,
                                                      std::int64_t cutoff, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  // Only a beginning of the chain is cut: the entries appended before the first one that is
  // still young enough, and never the last appended one (head_id and head_hash name it).
  const auto [count, maxStarted] = DeleteWhere(
      connection,
      "WHERE rowid < COALESCE((SELECT MIN(rowid) FROM activity_entries WHERE started_utc_ticks "
      ">= $cutoff), (SELECT MAX(rowid) FROM activity_entries))",
      [&](SqliteStatement& statement) { Bind(statement, "$cutoff", cutoff); });
  return {count, maxStarted};
}

ActivityDb::DeleteStats ActivityDb::DeleteOldest(SqliteConnection& connection,
                                                 std::int64_t number, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  if (number <= 0) return {};
  const std::int64_t count = CountEntries(connection);
  if (count <= 1) return {};
  // Leaves the last entry in place whatever was asked for: with 5 entries, a request for 9 deletes
  // 4.
  number = std::clamp<std::int64_t>(number, 1, count - 1);
  // The subquery picks the rows, because SQLite accepts ORDER BY and LIMIT directly on DELETE only
  // when built with that option.
  const auto [deleted, maxStarted] = DeleteWhere(
      connection,
      "WHERE id IN (SELECT id FROM activity_entries" + std::string(kAppendOrder) +
          " LIMIT $limit)",
      [&](SqliteStatement& statement) { Bind(statement, "$limit", number); });
  return {deleted, maxStarted};
}

}  // namespace kovra
