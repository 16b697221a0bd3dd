#include "core/gc/FileMetaCacheDbMaintenance.h"

#include <sys/stat.h>

#include <functional>

#include <fmt/format.h>

#include "core/cas/filemeta/FileMetaCacheDbFile.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteInterruptOnStop.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "core/gc/GcTextLineReader.h"

namespace kovra {

namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Feeds ids to __gc_deleted_cas in batches through one reused full-batch statement.
class DeletedIdInserter {
 public:
  explicit DeletedIdInserter(SqliteConnection& connection)
      : connection_(connection),
        full_(connection.Prepare(FileMetaCacheDbMaintenance::BuildDeletedIdsInsertSql(
            FileMetaCacheDbMaintenance::kIdsPerInsert))) {
    buffer_.reserve(FileMetaCacheDbMaintenance::kIdsPerInsert);
  }

  void Add(std::string_view id, std::stop_token stop) {
    ThrowIfCancellationRequested(stop);
    if (AsciiText::IsBlank(id)) return;
    buffer_.emplace_back(id);
    if (buffer_.size() == static_cast<std::size_t>(FileMetaCacheDbMaintenance::kIdsPerInsert)) Flush();
  }

  void Flush() {
    if (buffer_.empty()) return;
    if (buffer_.size() == static_cast<std::size_t>(FileMetaCacheDbMaintenance::kIdsPerInsert)) {
      Run(full_);
    } else {
      SqliteStatement partial = connection_.Prepare(
          FileMetaCacheDbMaintenance::BuildDeletedIdsInsertSql(static_cast<int>(buffer_.size())));
      Run(partial);
    }
    buffer_.clear();
  }

 private:
  void Run(SqliteStatement& statement) {
    statement.Reset(true);
    for (std::size_t i = 0; i < buffer_.size(); ++i) statement.Bind(static_cast<int>(i) + 1, buffer_[i]);
    statement.Run();
  }

  SqliteConnection& connection_;
  SqliteStatement full_;
  std::vector<std::string> buffer_;
};

// Steps 5-12 of a purge: everything in one transaction, any failure answers false.
bool RunPurge(const std::string& dbPath, std::stop_token stop,
              const std::function<void(DeletedIdInserter&)>& insertIds) noexcept {
  try {
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadWrite);
    // The purge statements join every cache row with the deleted ids; a stop rolls them back.
    SqliteInterruptOnStop interrupt(connection, stop);
    connection.SetBusyTimeout(5000);
    FileMetaCacheDbFile::RequireSupported(connection);
    const auto table = FileMetaCacheDbMaintenance::TryFindChunksTable(connection, stop);
    if (!table) return true;
    SqliteTransaction transaction(connection);
    FileMetaCacheDbMaintenance::TryExec(connection, "DROP TABLE IF EXISTS __gc_deleted_cas;");
    FileMetaCacheDbMaintenance::TryExec(connection,
                                        "CREATE TEMP TABLE __gc_deleted_cas (id TEXT PRIMARY KEY);");
    {
      DeletedIdInserter inserter(connection);
      insertIds(inserter);
      inserter.Flush();
    }
    if (!FileMetaCacheDbMaintenance::TryPurgeByAffectedRowIds(connection, *table)) {
      const std::string quoted = FileMetaCacheDbMaintenance::QuoteIdent(*table);
      // A purge that removed nothing because its statement failed must not report success: the
      // rows it should have removed would lead a later save to chunks that no longer exist.
      if (!FileMetaCacheDbMaintenance::TryExec(
              connection,
              fmt::format("DELETE FROM {0} WHERE coalesce(json_valid({0}.chunks_json), 0) = 0 OR "
                          "EXISTS (SELECT 1 FROM json_each(CASE WHEN json_valid({0}.chunks_json) "
                          "THEN {0}.chunks_json ELSE '[]' END) AS je WHERE je.type = 'object' AND "
                          "json_extract(je.value, '$.ChunkId') IN (SELECT id FROM "
                          "__gc_deleted_cas));",
                          quoted))) {
        return false;
      }
    }
    FileMetaCacheDbMaintenance::TryDeleteEmptyFileCacheRows(connection, stop);
    ThrowIfCancellationRequested(stop);
    transaction.Commit();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool FileMetaCacheDbMaintenance::PurgeDeletedCas(const std::string& workspaceRoot,
                                                 const std::vector<std::string>& deletedObjectIds,
                                                 std::stop_token stop) {
  if (AsciiText::IsBlank(workspaceRoot)) throw ArgumentError("workspaceRoot is required.", "workspaceRoot");
  if (deletedObjectIds.empty()) return true;
  ThrowIfCancellationRequested(stop);
  const std::string dbPath = KovraPaths::GetFileMetaDbPath(workspaceRoot);
  if (!FileExists(dbPath)) return true;
  return RunPurge(dbPath, stop, [&](DeletedIdInserter& inserter) {
    for (const auto& id : deletedObjectIds) inserter.Add(id, stop);
  });
}

bool FileMetaCacheDbMaintenance::PurgeDeletedCasFromFile(const std::string& workspaceRoot,
                                                         const std::string& deletedObjectIdsPath,
                                                         std::stop_token stop) {
  if (AsciiText::IsBlank(workspaceRoot)) throw ArgumentError("workspaceRoot is required.", "workspaceRoot");
  if (AsciiText::IsBlank(deletedObjectIdsPath)) {
    throw ArgumentError("deletedObjectIdsPath is required.", "deletedObjectIdsPath");
  }
  ThrowIfCancellationRequested(stop);
  struct stat st {};
  if (::stat(deletedObjectIdsPath.c_str(), &st) != 0 || st.st_size == 0) return true;
  const std::string dbPath = KovraPaths::GetFileMetaDbPath(workspaceRoot);
  if (!FileExists(dbPath)) return true;
  return RunPurge(dbPath, stop, [&](DeletedIdInserter& inserter) {
    GcTextLineReader lines(deletedObjectIdsPath);
    std::string_view line;
    while (lines.NextLine(line)) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      inserter.Add(line, stop);
    }
  });
}

std::pair<bool, bool> FileMetaCacheDbMaintenance::Maintain(const std::string& workspaceRoot,
                                                           bool vacuum, std::stop_token stop) {
  if (AsciiText::IsBlank(workspaceRoot)) throw ArgumentError("workspaceRoot is required.", "workspaceRoot");
  ThrowIfCancellationRequested(stop);
  const std::string dbPath = KovraPaths::GetFileMetaDbPath(workspaceRoot);
  if (!FileExists(dbPath)) return {false, false};
  try {
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadWrite);
    // Optimising, checkpointing, the clean-up of empty rows and a vacuum each run for seconds on
    // a big cache; a stop ends the one under way.
    SqliteInterruptOnStop interrupt(connection, stop);
    connection.SetBusyTimeout(5000);
    FileMetaCacheDbFile::RequireSupported(connection);
    ThrowIfCancellationRequested(stop);
    const bool optimized = TryExec(connection, "PRAGMA optimize;");
    TryExec(connection, "PRAGMA wal_checkpoint(TRUNCATE);");
    TryDeleteEmptyFileCacheRows(connection, stop);
    ThrowIfCancellationRequested(stop);
    const bool vacuumed = vacuum && TryExec(connection, "VACUUM;");
    return {optimized, vacuumed};
  } catch (...) {
    return {false, false};
  }
}

std::string FileMetaCacheDbMaintenance::BuildDeletedIdsInsertSql(int count) {
  std::string sql = "INSERT OR IGNORE INTO __gc_deleted_cas(id) VALUES ";
  for (int i = 0; i < count; ++i) {
    if (i > 0) sql += ",";
    sql += fmt::format("($p{})", i);
  }
  sql += ";";
  return sql;
}

std::optional<std::string> FileMetaCacheDbMaintenance::TryFindChunksTable(
    SqliteConnection& connection, std::stop_token stop) {
  std::vector<std::string> names;
  {
    auto statement = connection.Prepare(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY "
        "name;");
    while (statement.Step()) {
      if (statement.IsNull(0)) continue;
      std::string name = statement.GetText(0);
      if (!AsciiText::IsBlank(name)) names.push_back(std::move(name));
    }
  }
  for (const auto& name : names) {
    ThrowIfCancellationRequested(stop);
    if (TableHasColumn(connection, name, "chunks_json")) return name;
  }
  return std::nullopt;
}

bool FileMetaCacheDbMaintenance::TableHasColumn(SqliteConnection& connection,
                                                std::string_view table, std::string_view column) {
  auto statement = connection.Prepare("PRAGMA table_info(" + QuoteIdent(table) + ");");
  while (statement.Step()) {
    if (AsciiText::EqualsIgnoreCase(statement.GetText(1), column)) return true;
  }
  return false;
}

bool FileMetaCacheDbMaintenance::TableIsWithoutRowId(SqliteConnection& connection,
                                                     std::string_view table) noexcept {
  try {
    auto statement =
        connection.Prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name = $name;");
    statement.Bind(1, table);
    if (!statement.Step() || statement.IsNull(0)) return false;
    const std::string sql = statement.GetText(0);
    return !AsciiText::IsBlank(sql) && AsciiText::ContainsIgnoreCase(sql, "WITHOUT ROWID");
  } catch (...) {
    return false;
  }
}

bool FileMetaCacheDbMaintenance::TryPurgeByAffectedRowIds(SqliteConnection& connection,
                                                          std::string_view table) noexcept {
  try {
    if (TableIsWithoutRowId(connection, table)) return false;
    TryExec(connection, "DROP TABLE IF EXISTS __gc_affected;");
    if (!TryExec(connection, "CREATE TEMP TABLE __gc_affected (rid INTEGER PRIMARY KEY);")) return false;
    const std::string quoted = QuoteIdent(table);
    // Rows whose chunk list is not valid JSON cannot be checked; they go too.
    if (!TryExec(connection,
                 fmt::format("INSERT OR IGNORE INTO __gc_affected(rid) SELECT t.rowid FROM {0} AS "
                             "t, json_each(CASE WHEN json_valid(t.chunks_json) THEN t.chunks_json "
                             "ELSE '[]' END) AS je JOIN __gc_deleted_cas AS d ON d.id = CASE WHEN "
                             "je.type = 'object' THEN json_extract(je.value, '$.ChunkId') END;",
                             quoted)) ||
        !TryExec(connection,
                 fmt::format("INSERT OR IGNORE INTO __gc_affected(rid) SELECT rowid FROM {0} "
                             "WHERE coalesce(json_valid(chunks_json), 0) = 0;",
                             quoted))) {
      return false;
    }
    return TryExec(connection, fmt::format("DELETE FROM {} WHERE rowid IN (SELECT rid FROM "
                                           "__gc_affected);",
                                           quoted));
  } catch (...) {
    return false;
  }
}

void FileMetaCacheDbMaintenance::TryDeleteEmptyFileCacheRows(SqliteConnection& connection,
                                                             std::stop_token stop) noexcept {
  try {
    const auto table = TryFindChunksTable(connection, stop);
    if (!table || !TableHasColumn(connection, *table, "length")) return;
    TryExec(connection,
            fmt::format("DELETE FROM {0} WHERE length = 0 AND (chunks_json = '[]' OR "
                        "(json_valid(chunks_json) AND json_array_length(chunks_json) = 0));",
                        QuoteIdent(*table)));
  } catch (...) {
  }
}

bool FileMetaCacheDbMaintenance::TryExec(SqliteConnection& connection,
                                         std::string_view sql) noexcept {
  try {
    connection.Execute(sql);
    return true;
  } catch (...) {
    return false;
  }
}

std::string FileMetaCacheDbMaintenance::QuoteIdent(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += "\"";
  return quoted;
}

}  // namespace kovra
