#include "core/cas/filemeta/SqliteFileMetaCache.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "core/cas/filemeta/ChunkListJson.h"
#include "core/cas/filemeta/FileMetaCacheDbFile.h"
#include "core/cas/filemeta/FileMetaRowDecoder.h"
#include "core/cas/filemeta/PreparedReadCommands.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {

// A pooled read connection and the statements prepared on it; the statements are declared last
// so they are finalized before the connection closes.
struct SqliteFileMetaCache::ReadConnection {
  explicit ReadConnection(std::unique_ptr<SqliteConnection> opened)
      : connection(std::move(opened)), commands(*connection) {}

  std::unique_ptr<SqliteConnection> connection;
  PreparedReadCommands commands;
};

// Holds one read connection for the length of a lookup and gives it back on every exit.
class SqliteFileMetaCache::ReadLease {
 public:
  explicit ReadLease(SqliteFileMetaCache& cache)
      : cache_(cache), connection_(cache.AcquireReadConnection()) {}
  ~ReadLease() { cache_.ReleaseReadConnection(std::move(connection_)); }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  SqliteConnection& Connection() { return *connection_->connection; }
  PreparedReadCommands& Commands() { return connection_->commands; }

 private:
  SqliteFileMetaCache& cache_;
  std::unique_ptr<ReadConnection> connection_;
};

// A legacy row that a lookup decoded from its text columns, to be completed afterwards.
struct SqliteFileMetaCache::PendingBackfill {
  std::string logicalPath;
  std::int64_t ticks = 0;
  std::string lastWriteText;
  std::string chunksJson;
};

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;

// A save commits its entries in path order, so a write touches the same few pages of the table
// and its index again and again; a cache of a few megabytes holds them, where a larger one would
// only fill with pages of a large cache that are never needed again, memory that grows with the
// file count.
constexpr std::string_view kPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-8192;";

// Read connections are pooled, one per concurrent lookup; each with the full page cache would
// hold its own copy of most of the file after one pass over a large tree. The operating system's
// page cache already keeps the file in memory, so they keep only a small cache of their own.
constexpr std::string_view kReadConnectionCacheSize = "PRAGMA cache_size=-512;";

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS file_meta_cache (logical_path TEXT PRIMARY KEY, length INTEGER NOT "
    "NULL, last_write_utc TEXT NOT NULL, content_hash TEXT NOT NULL, chunks_json TEXT NOT NULL);";

constexpr std::string_view kSelectText =
    "SELECT length, last_write_utc, content_hash, chunks_json FROM file_meta_cache WHERE "
    "logical_path = $p;";

// All columns at once: a row read in two statements could mix two versions of it when another
// writer replaces it in between.
constexpr std::string_view kSelectAll =
    "SELECT length, content_hash, last_write_utc_ticks, chunks_blob, last_write_utc, chunks_json "
    "FROM file_meta_cache WHERE logical_path = $p;";

// Completes a legacy row only while its text columns still hold what the lookup decoded, and
// never overwrites a value already present.
constexpr std::string_view kBackfill =
    "UPDATE file_meta_cache SET last_write_utc_ticks = COALESCE(last_write_utc_ticks, $ticks), "
    "chunks_blob = COALESCE(chunks_blob, $blob) WHERE logical_path = $p AND last_write_utc = $lw "
    "AND chunks_json = $json;";

std::string BuildUpsertSql(bool ticksColumn, bool blobColumn) {
  std::string sql = "INSERT INTO file_meta_cache (logical_path, length, last_write_utc";
  if (ticksColumn) sql += ", last_write_utc_ticks";
  sql += ", content_hash, chunks_json";
  if (blobColumn) sql += ", chunks_blob";
  sql += ") VALUES ($p, $len, $lw";
  if (ticksColumn) sql += ", $ticks";
  sql += ", $hash, $json";
  if (blobColumn) sql += ", $blob";
  sql += ") ON CONFLICT(logical_path) DO UPDATE SET length=excluded.length, "
         "last_write_utc=excluded.last_write_utc, ";
  if (ticksColumn) sql += "last_write_utc_ticks=excluded.last_write_utc_ticks, ";
  sql += "content_hash=excluded.content_hash, chunks_json=excluded.chunks_json";
  if (blobColumn) sql += ", chunks_blob=excluded.chunks_blob";
  sql += ";";
  return sql;
}

// The text of a column without copying it; valid until the statement steps or resets. NULL
// reads as empty text.
std::string_view ColumnText(const SqliteStatement& statement, int column) {
  const auto* text = sqlite3_column_text(statement.Handle(), column);
  const int size = sqlite3_column_bytes(statement.Handle(), column);
  return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string_view();
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Resets a statement when its rows have been read or reading failed, keeping its bindings: a
// statement left mid-step would hold its read snapshot open on the pooled connection.
class StepScope {
 public:
  explicit StepScope(SqliteStatement& statement) : statement_(statement) {}
  ~StepScope() { statement_.Reset(/*clearBindings=*/false); }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  SqliteStatement& statement_;
};

void CheckEntry(const FileMetaCacheEntry& entry) {
  if (entry.logicalPath.empty() || entry.logicalPath.find('\0') != std::string::npos) {
    throw ArgumentError(
        "A file-metadata cache entry needs a logical path that is not empty and has no NUL "
        "character.",
        "entry");
  }
  if (entry.lastWriteTimeUtc < 0 || entry.lastWriteTimeUtc > UtcTicks::kMaxTicks) {
    throw ArgumentOutOfRangeError(
        fmt::format("The last-write time of the file-metadata cache entry for '{}' is outside the "
                    "calendar ({} ticks).",
                    entry.logicalPath, entry.lastWriteTimeUtc),
        "entry");
  }
}

}  // namespace

SqliteFileMetaCache::SqliteFileMetaCache(std::string_view databasePath) {
  if (AsciiText::IsBlank(databasePath)) {
    throw ArgumentNullError("The file-metadata cache needs a database path that is not blank.",
                            "databasePath");
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(databasePath, error);
  if (error) {
    throw IoError(fmt::format("Could not make the file-metadata cache path '{}' absolute: {}.",
                              databasePath, error.message()));
  }
  databasePath_ = absolute.string();
  const std::filesystem::path folder = absolute.parent_path();
  if (!folder.empty()) DurableFiles::EnsureDirectories(folder.string());
}

SqliteFileMetaCache::~SqliteFileMetaCache() { Dispose(); }

void SqliteFileMetaCache::Dispose() {
  if (disposed_.exchange(true)) return;
  std::vector<std::unique_ptr<ReadConnection>> closing;
  {
    std::lock_guard guard(poolMutex_);
    closing.swap(pool_);
  }
}

void SqliteFileMetaCache::ThrowIfDisposed() const {
  if (disposed_.load()) {
    throw ObjectDisposedError(fmt::format(
        "The file-metadata cache (SqliteFileMetaCache) for '{}' has been disposed.", databasePath_));
  }
}

std::unique_ptr<SqliteConnection> SqliteFileMetaCache::OpenConnection() const {
  auto connection =
      std::make_unique<SqliteConnection>(databasePath_, SqliteConnection::Mode::ReadWriteCreate);
  connection->SetBusyTimeout(kBusyTimeoutMilliseconds);
  // Before the pragmas: switching to WAL rewrites the header of a cache this build must not touch.
  FileMetaCacheDbFile::RequireSupported(*connection);
  try {
    connection->Execute(kPragmas);
  } catch (const SqliteError&) {
    // The pragmas only tune speed; the first one that fails ends the sequence.
  }
  return connection;
}

void SqliteFileMetaCache::EnsureInitialized(std::stop_token stop) {
  if (initialized_.load()) return;
  CancellableMutex::Scope lock(initLock_, stop);
  if (initialized_.load()) return;
  ThrowIfCancellationRequested(stop);
  const auto connection = OpenConnection();
  connection->Execute(kCreateTable);
  DetectAndMigrateOptionalColumnsBestEffort(*connection);
  DetectJsonEachBestEffort(*connection);
  initialized_.store(true);
}

void SqliteFileMetaCache::DetectAndMigrateOptionalColumnsBestEffort(SqliteConnection& connection) {
  struct Columns {
    bool ticks = false;
    bool blob = false;
  };
  const auto probe = [&]() -> std::optional<Columns> {
    try {
      Columns found;
      SqliteStatement info = connection.Prepare("PRAGMA table_info('file_meta_cache');");
      while (info.Step()) {
        const std::string name = info.GetText(1);
        found.ticks = found.ticks || AsciiText::EqualsIgnoreCase(name, "last_write_utc_ticks");
        found.blob = found.blob || AsciiText::EqualsIgnoreCase(name, "chunks_blob");
      }
      return found;
    } catch (const SqliteError&) {
      return std::nullopt;
    }
  };
  auto found = probe();
  if (!found) return;
  const auto addColumn = [&](std::string_view sql) {
    try {
      connection.Execute(sql);
    } catch (const SqliteError&) {
      // Another process may have added it first; the second probe below tells.
    }
  };
  if (!found->ticks) addColumn("ALTER TABLE file_meta_cache ADD COLUMN last_write_utc_ticks INTEGER;");
  if (!found->blob) addColumn("ALTER TABLE file_meta_cache ADD COLUMN chunks_blob BLOB;");
  if (!found->ticks || !found->blob) {
    // The flags must say what the table really has: an upsert that believed a present column
    // absent would leave that column's old value beside new text columns.
    if (const auto again = probe()) found = again;
  }
  ticksColumn_.store(found->ticks);
  blobColumn_.store(found->blob);
}

void SqliteFileMetaCache::DetectJsonEachBestEffort(SqliteConnection& connection) {
  bool usable = false;
  try {
    const auto value = connection.QueryText("SELECT value FROM json_each('[\"a\"]') LIMIT 1;");
    usable = value && *value == "a";
  } catch (const SqliteError&) {
    usable = false;
  }
  jsonEachUsable_.store(usable);
}

std::unique_ptr<SqliteFileMetaCache::ReadConnection> SqliteFileMetaCache::AcquireReadConnection() {
  {
    std::lock_guard guard(poolMutex_);
    if (!pool_.empty()) {
      auto connection = std::move(pool_.back());
      pool_.pop_back();
      return connection;
    }
  }
  auto connection = OpenConnection();
  try {
    connection->Execute(kReadConnectionCacheSize);
  } catch (const SqliteError&) {
    // Only memory use; the connection works with the larger cache.
  }
  return std::make_unique<ReadConnection>(std::move(connection));
}

void SqliteFileMetaCache::ReleaseReadConnection(std::unique_ptr<ReadConnection> connection) {
  if (!connection) return;
  {
    std::lock_guard guard(poolMutex_);
    if (!disposed_.load()) {
      pool_.push_back(std::move(connection));
      return;
    }
  }
  // Disposed while this lookup ran: close the connection instead of pooling it.
  connection.reset();
}

std::optional<FileMetaCacheEntry> SqliteFileMetaCache::Get(std::string_view logicalPath,
                                                           std::stop_token stop) {
  ThrowIfDisposed();
  if (damaged_.load()) return std::nullopt;
  try {
    return GetFromFile(logicalPath, stop);
  } catch (const SqliteError& error) {
    if (!NoteDamage(error)) throw;
    return std::nullopt;
  }
}

std::optional<FileMetaCacheEntry> SqliteFileMetaCache::GetFromFile(std::string_view logicalPath,
                                                                   std::stop_token stop) {
  EnsureInitialized(stop);
  if (logicalPath.empty()) return std::nullopt;
  ReadLease lease(*this);
  SqliteConnection& connection = lease.Connection();

  if (!ticksColumn_.load() || !blobColumn_.load()) {
    SqliteStatement select = connection.Prepare(kSelectText);
    select.Bind(1, logicalPath);
    if (!select.Step()) return std::nullopt;
    return FileMetaRowDecoder::FromText(std::string(logicalPath), select.GetInt64(0),
                                        ColumnText(select, 1), select.GetText(2),
                                        ColumnText(select, 3));
  }

  SqliteStatement select = connection.Prepare(kSelectAll);
  select.Bind(1, logicalPath);
  if (!select.Step()) return std::nullopt;
  if (!select.IsNull(2) && !select.IsNull(3)) {
    return FileMetaRowDecoder::FromTicksAndBlob(std::string(logicalPath), select.GetInt64(0),
                                                select.GetText(1), select.GetInt64(2),
                                                select.GetBlob(3));
  }
  // A legacy row: decode the text columns, never a partial optional value.
  PendingBackfill backfill{std::string(logicalPath), 0, select.GetText(4), select.GetText(5)};
  auto entry = FileMetaRowDecoder::FromText(std::string(logicalPath), select.GetInt64(0),
                                            backfill.lastWriteText, select.GetText(1),
                                            backfill.chunksJson);
  select.Reset();
  if (entry) {
    backfill.ticks = entry->lastWriteTimeUtc;
    BackfillBestEffort(connection, std::span(&backfill, 1));
  }
  return entry;
}

FileMetaCacheEntries SqliteFileMetaCache::GetMany(std::span<const std::string> logicalPaths,
                                                  std::stop_token stop) {
  ThrowIfDisposed();
  if (damaged_.load()) return {};
  try {
    return GetManyFromFile(logicalPaths, stop);
  } catch (const SqliteError& error) {
    if (!NoteDamage(error)) throw;
    return {};
  }
}

FileMetaCacheEntries SqliteFileMetaCache::GetManyFromFile(std::span<const std::string> logicalPaths,
                                                          std::stop_token stop) {
  EnsureInitialized(stop);
  FileMetaCacheEntries result;
  if (logicalPaths.empty()) return result;
  ReadLease lease(*this);

  result.reserve(logicalPaths.size());
  std::vector<std::string_view> distinct;
  distinct.reserve(logicalPaths.size());
  std::unordered_set<std::string_view> requested;
  requested.reserve(logicalPaths.size());
  for (const std::string& path : logicalPaths) {
    ThrowIfCancellationRequested(stop);
    if (!path.empty() && requested.insert(path).second) distinct.push_back(path);
  }
  if (distinct.empty()) return result;

  const bool complete = ticksColumn_.load() && blobColumn_.load();
  // Rows of a complete table that still lack an optional column; read again from the text.
  std::vector<std::string_view> fallback;
  const auto readRows = [&](SqliteStatement& statement) {
    while (statement.Step()) {
      // Only requested paths become keys, whatever else another writer put in the table.
      const auto path = requested.find(ColumnText(statement, 0));
      if (path == requested.end()) continue;
      std::optional<FileMetaCacheEntry> entry;
      if (!complete) {
        entry = FileMetaRowDecoder::FromText(std::string(*path), statement.GetInt64(1),
                                             ColumnText(statement, 2), statement.GetText(3),
                                             ColumnText(statement, 4));
      } else if (statement.IsNull(3) || statement.IsNull(4)) {
        fallback.push_back(*path);
        continue;
      } else {
        entry = FileMetaRowDecoder::FromTicksAndBlob(std::string(*path), statement.GetInt64(1),
                                                     statement.GetText(2), statement.GetInt64(3),
                                                     statement.GetBlob(4));
      }
      if (entry) result.insert_or_assign(std::string(*path), std::move(*entry));
    }
  };

  PreparedReadCommands& commands = lease.Commands();
  bool answered = false;
  if (distinct.size() > PreparedReadCommands::kParameterCount && jsonEachUsable_.load()) {
    try {
      auto& command = complete ? commands.GetOrCreateTicksBlobJsonEach()
                               : commands.GetOrCreateTextJsonJsonEach();
      command.SetPaths(distinct);
      {
        StepScope scope(command.Statement());
        readRows(command.Statement());
      }
      command.ClearPaths();
      answered = true;
    } catch (const SqliteError& error) {
      if (FileMetaCacheDbFile::IsDamage(error)) throw;
      // json_each failed at run time: no later lookup of this cache tries it again, and this one
      // starts over with the parameter list.
      jsonEachUsable_.store(false);
      result.clear();
      fallback.clear();
    }
  }
  if (!answered) {
    auto& command = complete ? commands.GetOrCreateTicksBlob() : commands.GetOrCreateTextJson();
    for (std::size_t start = 0; start < distinct.size();
         start += PreparedReadCommands::kParameterCount) {
      ThrowIfCancellationRequested(stop);
      const std::size_t count =
          std::min(PreparedReadCommands::kParameterCount, distinct.size() - start);
      command.SetPaths(distinct, start, count);
      StepScope scope(command.Statement());
      readRows(command.Statement());
    }
  }
  if (fallback.empty()) return result;

  // Legacy rows of a complete table: the whole entry comes from the text columns of one read of
  // the row, and the row is then completed so the next lookup reads the ticks and blob.
  const std::unordered_set<std::string_view> fallbackPaths(fallback.begin(), fallback.end());
  std::vector<PendingBackfill> backfills;
  auto& command = commands.GetOrCreateTextJson();
  for (std::size_t start = 0; start < fallback.size(); start += PreparedReadCommands::kParameterCount) {
    ThrowIfCancellationRequested(stop);
    const std::size_t count = std::min(PreparedReadCommands::kParameterCount, fallback.size() - start);
    command.SetPaths(fallback, start, count);
    StepScope scope(command.Statement());
    SqliteStatement& statement = command.Statement();
    while (statement.Step()) {
      const auto path = fallbackPaths.find(ColumnText(statement, 0));
      if (path == fallbackPaths.end()) continue;
      PendingBackfill backfill{std::string(*path), 0, std::string(ColumnText(statement, 2)),
                               std::string(ColumnText(statement, 4))};
      auto entry = FileMetaRowDecoder::FromText(backfill.logicalPath, statement.GetInt64(1),
                                                backfill.lastWriteText, statement.GetText(3),
                                                backfill.chunksJson);
      if (!entry) continue;
      backfill.ticks = entry->lastWriteTimeUtc;
      result.insert_or_assign(backfill.logicalPath, std::move(*entry));
      backfills.push_back(std::move(backfill));
    }
  }
  BackfillBestEffort(lease.Connection(), backfills);
  return result;
}

void SqliteFileMetaCache::BackfillBestEffort(SqliteConnection& connection,
                                             std::span<const PendingBackfill> rows) {
  if (rows.empty()) return;
  try {
    // One transaction for the lookup's rows instead of one commit per row.
    SqliteTransaction transaction(connection);
    SqliteStatement update = connection.Prepare(kBackfill);
    const int ticks = update.ParameterIndex("$ticks");
    const int blob = update.ParameterIndex("$blob");
    const int path = update.ParameterIndex("$p");
    const int lastWrite = update.ParameterIndex("$lw");
    const int json = update.ParameterIndex("$json");
    for (const PendingBackfill& row : rows) {
      const std::string_view blobText =
          AsciiText::IsBlank(row.chunksJson) ? std::string_view("[]") : std::string_view(row.chunksJson);
      update.Bind(ticks, row.ticks)
          .BindBlob(blob, AsBytes(blobText))
          .Bind(path, row.logicalPath)
          .Bind(lastWrite, row.lastWriteText)
          .Bind(json, row.chunksJson);
      update.Run();
    }
    transaction.Commit();
  } catch (const SqliteError&) {
    // Best effort: the lookup's result does not depend on it, and the next lookup tries again.
  }
}

void SqliteFileMetaCache::Upsert(const FileMetaCacheEntry& entry, std::stop_token stop) {
  CheckEntry(entry);
  ThrowIfDisposed();
  try {
    EnsureInitialized(stop);
    const auto connection = OpenConnection();
    WriteEntries(*connection, std::span(&entry, 1), stop);
  } catch (const SqliteError& error) {
    NoteDamage(error);
    throw;
  }
}

void SqliteFileMetaCache::UpsertMany(std::span<const FileMetaCacheEntry> entries,
                                     std::stop_token stop) {
  for (const FileMetaCacheEntry& entry : entries) CheckEntry(entry);
  ThrowIfDisposed();
  if (entries.empty()) return;
  try {
    EnsureInitialized(stop);
    const auto connection = OpenConnection();
    SqliteTransaction transaction(*connection);
    WriteEntries(*connection, entries, stop);
    transaction.Commit();
  } catch (const SqliteError& error) {
    NoteDamage(error);
    throw;
  }
}

void SqliteFileMetaCache::UpsertBatches(
    const std::function<bool(std::vector<FileMetaCacheEntry>&)>& nextBatch, std::stop_token stop,
    const std::function<void()>& beforeCommit) {
  ThrowIfDisposed();
  std::vector<FileMetaCacheEntry> batch;
  if (!nextBatch(batch)) return;
  // The batches may come from a database of their own; its failures say nothing about this file.
  bool inSource = false;
  try {
    EnsureInitialized(stop);
    const auto connection = OpenConnection();
    SqliteTransaction transaction(*connection);
    bool more = true;
    while (more) {
      for (const FileMetaCacheEntry& entry : batch) CheckEntry(entry);
      WriteEntries(*connection, batch, stop);
      batch.clear();
      inSource = true;
      more = nextBatch(batch);
      inSource = false;
    }
    if (beforeCommit) beforeCommit();
    transaction.Commit();
  } catch (const SqliteError& error) {
    if (!inSource) NoteDamage(error);
    throw;
  }
}

bool SqliteFileMetaCache::NoteDamage(const SqliteError& error) noexcept {
  if (!FileMetaCacheDbFile::IsDamage(error)) return false;
  try {
    std::lock_guard guard(damageMutex_);
    if (damageReason_.empty()) damageReason_ = error.what();
  } catch (...) {
    // Only the text of the warning; the damage itself is remembered below.
  }
  damaged_.store(true);
  return true;
}

std::optional<std::string> SqliteFileMetaCache::SetAsideIfDamaged() noexcept {
  if (!damaged_.load()) return std::nullopt;
  try {
    std::vector<std::unique_ptr<ReadConnection>> closing;
    {
      std::lock_guard guard(poolMutex_);
      closing.swap(pool_);
    }
    closing.clear();
    const auto badPath = FileMetaCacheDbFile::MoveAside(databasePath_);
    if (!badPath) return std::nullopt;
    std::string reason;
    {
      std::lock_guard guard(damageMutex_);
      reason.swap(damageReason_);
    }
    initialized_.store(false);
    damaged_.store(false);
    return fmt::format(
        "Warning: The file-metadata cache '{}' is damaged and was moved aside to '{}'; an empty "
        "cache is used from now on, so files are read again until it is filled. {}",
        databasePath_, *badPath, reason);
  } catch (...) {
    return std::nullopt;
  }
}

void SqliteFileMetaCache::WriteEntries(SqliteConnection& connection,
                                       std::span<const FileMetaCacheEntry> entries,
                                       std::stop_token stop) {
  const bool ticksColumn = ticksColumn_.load();
  const bool blobColumn = blobColumn_.load();
  SqliteStatement upsert = connection.Prepare(BuildUpsertSql(ticksColumn, blobColumn));
  const int path = upsert.ParameterIndex("$p");
  const int length = upsert.ParameterIndex("$len");
  const int lastWrite = upsert.ParameterIndex("$lw");
  const int ticks = upsert.ParameterIndex("$ticks");
  const int hash = upsert.ParameterIndex("$hash");
  const int json = upsert.ParameterIndex("$json");
  const int blob = upsert.ParameterIndex("$blob");
  for (const FileMetaCacheEntry& entry : entries) {
    ThrowIfCancellationRequested(stop);
    const std::string chunks = ChunkListJson::Serialize(entry.chunks);
    upsert.Bind(path, entry.logicalPath)
        .Bind(length, entry.length)
        .Bind(lastWrite, FileMetaRowDecoder::FormatLastWriteText(entry.lastWriteTimeUtc))
        .Bind(hash, entry.contentHash)
        .Bind(json, chunks);
    if (ticksColumn) upsert.Bind(ticks, entry.lastWriteTimeUtc);
    if (blobColumn) upsert.BindBlob(blob, AsBytes(chunks));
    upsert.Run();
  }
}

}  // namespace kovra
