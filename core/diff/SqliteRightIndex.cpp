#include "core/diff/SqliteRightIndex.h"

#include <sqlite3.h>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/SimpleCaseFolding.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/diff/DiffTempFile.h"

namespace kovra {
namespace {

constexpr const char* kCollation = "KOVRA_ORDINAL_NOCASE";

int CompareOrdinalNoCase(void*, int leftLength, const void* left, int rightLength,
                         const void* right) {
  return SimpleCaseFolding::CompareIgnoreCase(
      std::string_view(static_cast<const char*>(left), static_cast<std::size_t>(leftLength)),
      std::string_view(static_cast<const char*>(right), static_cast<std::size_t>(rightLength)));
}

std::string CreateTableSql(SqliteRightIndex::Layout layout) {
  std::string key;
  switch (layout) {
    case SqliteRightIndex::Layout::Exact:
      key = "path TEXT NOT NULL COLLATE BINARY PRIMARY KEY";
      break;
    case SqliteRightIndex::Layout::Collation:
      key = "path TEXT NOT NULL COLLATE KOVRA_ORDINAL_NOCASE PRIMARY KEY";
      break;
    case SqliteRightIndex::Layout::FoldedKey:
      key = "pathKey TEXT NOT NULL COLLATE BINARY PRIMARY KEY, path TEXT NOT NULL";
      break;
  }
  return "CREATE TABLE IF NOT EXISTS right_entries(" + key +
         ", seq INTEGER NOT NULL, kind INTEGER NOT NULL, size INTEGER NULL, hash TEXT NULL, "
         "mtimeTicks INTEGER NULL, linkKind TEXT NULL, linkTarget TEXT NULL, "
         "matched INTEGER NOT NULL DEFAULT 0);"
         "CREATE INDEX IF NOT EXISTS idx_right_matched_seq ON right_entries(matched, seq);";
}

bool IsMissingReturning(const SqliteError& error) {
  return (error.Code() & 0xFF) == SQLITE_ERROR &&
         AsciiText::ContainsIgnoreCase(error.what(), "RETURNING");
}

}  // namespace

std::unique_ptr<SqliteRightIndex> SqliteRightIndex::CreateTemp(
    const std::optional<std::string>& directory, bool ignoreCase, bool allowCollation) {
  // The file is made empty and private first; SQLite takes an empty file as a new database.
  auto created = DiffTempFile::Create(directory, "kovra-diff-right-", ".db");
  created.Fd.Reset();
  std::unique_ptr<SqliteRightIndex> index;
  try {
    SqliteConnection connection(created.Path, SqliteConnection::Mode::ReadWrite);
    for (const char* pragma : {"PRAGMA journal_mode=OFF;", "PRAGMA synchronous=OFF;",
                               "PRAGMA temp_store=MEMORY;", "PRAGMA locking_mode=EXCLUSIVE;"}) {
      try {
        connection.Execute(pragma);
      } catch (const SqliteError&) {
        // A build that refuses a pragma keeps SQLite's default; the index still works.
      }
    }
    Layout layout = Layout::Exact;
    if (ignoreCase) {
      const bool registered =
          allowCollation && sqlite3_create_collation_v2(connection.Handle(), kCollation,
                                                        SQLITE_UTF8, nullptr,
                                                        &CompareOrdinalNoCase, nullptr) == SQLITE_OK;
      layout = registered ? Layout::Collation : Layout::FoldedKey;
    }
    connection.Execute(CreateTableSql(layout));
    index.reset(new SqliteRightIndex(created.Path, std::move(connection), layout));
  } catch (...) {
    DurableFiles::RemoveQuietly(created.Path);
    throw;
  }
  return index;
}

SqliteRightIndex::SqliteRightIndex(std::string path, SqliteConnection connection, Layout layout)
    : path_(std::move(path)), connection_(std::move(connection)), layout_(layout) {
  const std::string key = layout_ == Layout::FoldedKey ? "pathKey=$k" : "path=$p";
  const std::string columns = "kind, size, hash, mtimeTicks, linkKind, linkTarget";
  insert_.emplace(connection_->Prepare(
      layout_ == Layout::FoldedKey
          ? "INSERT OR IGNORE INTO right_entries(pathKey, path, seq, kind, size, hash, "
            "mtimeTicks, linkKind, linkTarget, matched) VALUES ($k, $p, $seq, $kind, $size, "
            "$hash, $mtime, $lk, $lt, 0);"
          : "INSERT OR IGNORE INTO right_entries(path, seq, kind, size, hash, mtimeTicks, "
            "linkKind, linkTarget, matched) VALUES ($p, $seq, $kind, $size, $hash, $mtime, $lk, "
            "$lt, 0);"));
  update_.emplace(connection_->Prepare(
      "UPDATE right_entries SET kind=$kind, size=$size, hash=$hash, mtimeTicks=$mtime, "
      "linkKind=$lk, linkTarget=$lt WHERE " +
      key + ";"));
  unmatched_.emplace(
      connection_->Prepare("SELECT path FROM right_entries WHERE matched=0 ORDER BY seq;"));
  find_.emplace(connection_->Prepare("SELECT " + columns + " FROM right_entries WHERE " + key +
                                     " AND matched=0;"));
  mark_.emplace(connection_->Prepare("UPDATE right_entries SET matched=1 WHERE " + key +
                                     " AND matched=0;"));
  try {
    markAndReturn_.emplace(connection_->Prepare("UPDATE right_entries SET matched=1 WHERE " + key +
                                                " AND matched=0 RETURNING " + columns + ";"));
  } catch (const SqliteError& error) {
    if (!IsMissingReturning(error)) throw;
  }
}

SqliteRightIndex::~SqliteRightIndex() { Dispose(); }

void SqliteRightIndex::BeginBulkLoad() {
  if (bulkLoadOpen_) return;
  connection_->Execute("BEGIN IMMEDIATE;");
  bulkLoadOpen_ = true;
}

void SqliteRightIndex::EndBulkLoad() {
  if (!bulkLoadOpen_) return;
  bulkLoadOpen_ = false;
  connection_->Execute("COMMIT;");
}

void SqliteRightIndex::BeginCompare() {
  if (compareOpen_) return;
  connection_->Execute("BEGIN IMMEDIATE;");
  compareOpen_ = true;
}

void SqliteRightIndex::EndCompare(bool commit) {
  if (!compareOpen_) return;
  compareOpen_ = false;
  if (commit) {
    unmatched_->Reset();
    connection_->Execute("COMMIT;");
    return;
  }
  try {
    connection_->Execute("ROLLBACK;");
  } catch (const SqliteError&) {
    // Nothing of a rolled-back comparison is kept; the file goes with the index.
  }
}

void SqliteRightIndex::BindKey(SqliteStatement& statement, std::string_view path) {
  if (layout_ == Layout::FoldedKey) {
    statement.Bind(statement.ParameterIndex("$k"), SimpleCaseFolding::ToSimpleUpper(path));
    if (const int p = statement.ParameterIndex("$p"); p > 0) statement.Bind(p, path);
  } else {
    statement.Bind(statement.ParameterIndex("$p"), path);
  }
}

void SqliteRightIndex::AddOrUpdate(const std::string& path, std::int64_t seq,
                                   const DiffRightEntry& entry) {
  const auto bindValues = [&](SqliteStatement& statement) {
    statement.Bind(statement.ParameterIndex("$kind"), static_cast<std::int64_t>(entry.Kind));
    statement.Bind(statement.ParameterIndex("$size"), entry.Size);
    statement.Bind(statement.ParameterIndex("$hash"), entry.ContentHash);
    statement.Bind(statement.ParameterIndex("$mtime"), entry.MtimeTicks);
    statement.Bind(statement.ParameterIndex("$lk"), entry.LinkKind);
    statement.Bind(statement.ParameterIndex("$lt"), entry.LinkTarget);
  };
  insert_->Reset();
  BindKey(*insert_, path);
  insert_->Bind(insert_->ParameterIndex("$seq"), seq);
  bindValues(*insert_);
  insert_->Run();
  if (connection_->Changes() > 0) return;
  update_->Reset();
  BindKey(*update_, path);
  bindValues(*update_);
  update_->Run();
}

void SqliteRightIndex::BulkInsertFrom(const InsertionOrderedRightIndex& index,
                                      std::int64_t firstSeq) {
  const bool ownLoad = !bulkLoadOpen_;
  if (ownLoad) BeginBulkLoad();
  std::int64_t seq = firstSeq;
  index.ForEach([&](const std::string& path, const DiffRightEntry& entry) {
    AddOrUpdate(path, seq++, entry);
  });
  if (ownLoad) EndBulkLoad();
}

DiffRightEntry SqliteRightIndex::ReadEntry(const SqliteStatement& row) {
  DiffRightEntry entry;
  entry.Kind = static_cast<DiffEntryKind>(static_cast<std::int32_t>(row.GetInt64(0)));
  entry.Size = row.GetOptionalInt64(1);
  entry.ContentHash = row.GetOptionalText(2);
  entry.MtimeTicks = row.GetOptionalInt64(3);
  entry.LinkKind = row.GetOptionalText(4);
  entry.LinkTarget = row.GetOptionalText(5);
  return entry;
}

std::optional<DiffRightEntry> SqliteRightIndex::TryGetAndMarkMatched(std::string_view path) {
  if (markAndReturn_) {
    try {
      markAndReturn_->Reset();
      BindKey(*markAndReturn_, path);
      std::optional<DiffRightEntry> entry;
      if (markAndReturn_->Step()) entry = ReadEntry(*markAndReturn_);
      markAndReturn_->Reset();
      return entry;
    } catch (const SqliteError& error) {
      if (!IsMissingReturning(error)) throw;
      markAndReturn_.reset();
    }
  }
  find_->Reset();
  BindKey(*find_, path);
  if (!find_->Step()) {
    find_->Reset();
    return std::nullopt;
  }
  DiffRightEntry entry = ReadEntry(*find_);
  find_->Reset();
  mark_->Reset();
  BindKey(*mark_, path);
  mark_->Run();
  return entry;
}

Generator<std::string> SqliteRightIndex::EnumerateUnmatchedPaths(std::stop_token stop) {
  unmatched_->Reset();
  while (unmatched_->Step()) {
    ThrowIfCancellationRequested(stop);
    std::string path = unmatched_->GetText(0);
    co_yield std::move(path);
  }
  unmatched_->Reset();
}

void SqliteRightIndex::Dispose() noexcept {
  if (bulkLoadOpen_ || compareOpen_) {
    bulkLoadOpen_ = compareOpen_ = false;
    try {
      connection_->Execute("ROLLBACK;");
    } catch (...) {
      // The file is deleted below; what the transaction held does not matter.
    }
  }
  insert_.reset();
  update_.reset();
  unmatched_.reset();
  find_.reset();
  mark_.reset();
  markAndReturn_.reset();
  connection_.reset();
  DurableFiles::RemoveQuietly(path_);
}

}  // namespace kovra
