#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/gc/IGcCacheDbMaintenance.h"

namespace kovra {

class SqliteConnection;

// Maintains R/store/filemeta.db for the collection. The cache table is found by its columns:
// the first user table by name with a column "chunks_json" (ASCII case ignored). A purge loads
// the deleted ids into the temporary table __gc_deleted_cas (500 bound parameters per insert)
// and, in one transaction, deletes every cache row whose chunk list names one of them (by rowid,
// or with one correlated statement for tables without rowids), every row whose chunk list is not
// valid JSON (it cannot be checked, and the row's binary copy could still be used), and the rows
// of empty files. The database file is never created here.
//
// Failures: ArgumentError "workspaceRoot is required." / "deletedObjectIdsPath is required.",
// ArgumentNullError, and OperationCanceledError before the database is opened; after that every
// failure is an answer (false; (false, false)), never an exception, and a failed purge leaves the
// cache unchanged. Stateless; each call opens and closes its own connection.
class FileMetaCacheDbMaintenance final : public IGcCacheDbMaintenance {
 public:
  static constexpr int kIdsPerInsert = 500;

  bool PurgeDeletedCas(const std::string& workspaceRoot,
                       const std::vector<std::string>& deletedObjectIds,
                       std::stop_token stop) override;
  bool PurgeDeletedCasFromFile(const std::string& workspaceRoot,
                               const std::string& deletedObjectIdsPath,
                               std::stop_token stop) override;
  std::pair<bool, bool> Maintain(const std::string& workspaceRoot, bool vacuum,
                                 std::stop_token stop) override;

  static std::string BuildDeletedIdsInsertSql(int count);
  static std::optional<std::string> TryFindChunksTable(SqliteConnection& connection,
                                                       std::stop_token stop);
  static bool TableHasColumn(SqliteConnection& connection, std::string_view table,
                             std::string_view column);
  static bool TableIsWithoutRowId(SqliteConnection& connection, std::string_view table) noexcept;
  static bool TryPurgeByAffectedRowIds(SqliteConnection& connection, std::string_view table) noexcept;
  static void TryDeleteEmptyFileCacheRows(SqliteConnection& connection, std::stop_token stop) noexcept;
  static bool TryExec(SqliteConnection& connection, std::string_view sql) noexcept;
  static std::string QuoteIdent(std::string_view name);
};

}  // namespace kovra
