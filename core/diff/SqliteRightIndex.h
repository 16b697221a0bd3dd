#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/Generator.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/diff/DiffRightEntry.h"
#include "core/diff/InsertionOrderedRightIndex.h"

namespace kovra {

// The comparison's right index after it left memory: a temporary SQLite database
// "kovra-diff-right-<32 hex>.db" (see DiffTempFile) with one table `right_entries`, keyed by
// path exactly (BINARY), ignoring case through the collation "KOVRA_ORDINAL_NOCASE", or, when
// that collation cannot be registered, by the folded path `pathKey`. It trades durability for
// speed (no journal, no synchronous writes, exclusive locking, statements prepared once, one
// transaction for the load and one for the comparison): the file is scratch and dies with the
// index.
//
// Owned and used by one comparison's thread. Failures of insert, update, find and mark throw
// SqliteError, and so does a failed commit of either transaction: a comparison must never report
// a result built on writes that did not land. Rolling back and disposing never throw. The file
// is deleted when the index is destroyed.
class SqliteRightIndex {
 public:
  enum class Layout { Exact, Collation, FoldedKey };

  // A new index in a new file under `directory` (the system's temporary folder when absent).
  // `allowCollation` false forces the folded-key layout when ignoring case, as on a build that
  // refuses the collation.
  static std::unique_ptr<SqliteRightIndex> CreateTemp(const std::optional<std::string>& directory,
                                                      bool ignoreCase, bool allowCollation = true);
  ~SqliteRightIndex();
  SqliteRightIndex(const SqliteRightIndex&) = delete;
  SqliteRightIndex& operator=(const SqliteRightIndex&) = delete;

  void BeginBulkLoad();
  // Commits the load; throws when the commit fails.
  void EndBulkLoad();
  void BeginCompare();
  // Commits or rolls back the comparison's transaction; a failed commit throws.
  void EndCompare(bool commit);

  // Inserts the path with `seq`, or, when its key is known, updates the values only: the row
  // keeps its seq, its matched flag and the letter case of its first appearance.
  void AddOrUpdate(const std::string& path, std::int64_t seq, const DiffRightEntry& entry);
  // Every entry of `index` in its order, numbered from `firstSeq`.
  void BulkInsertFrom(const InsertionOrderedRightIndex& index, std::int64_t firstSeq);
  // Marks the path's row matched and returns its entry; a row matches once.
  std::optional<DiffRightEntry> TryGetAndMarkMatched(std::string_view path);
  // The paths never matched, in seq order. The index must outlive the stream.
  Generator<std::string> EnumerateUnmatchedPaths(std::stop_token stop);

  Layout GetLayout() const noexcept { return layout_; }
  const std::string& FilePath() const noexcept { return path_; }
  bool HasReturningStatement() const noexcept { return markAndReturn_.has_value(); }

 private:
  SqliteRightIndex(std::string path, SqliteConnection connection, Layout layout);
  void BindKey(SqliteStatement& statement, std::string_view path);
  static DiffRightEntry ReadEntry(const SqliteStatement& row);
  void Dispose() noexcept;

  std::string path_;
  std::optional<SqliteConnection> connection_;
  Layout layout_;
  std::optional<SqliteStatement> insert_;
  std::optional<SqliteStatement> update_;
  std::optional<SqliteStatement> unmatched_;
  std::optional<SqliteStatement> find_;
  std::optional<SqliteStatement> mark_;
  std::optional<SqliteStatement> markAndReturn_;
  bool bulkLoadOpen_ = false;
  bool compareOpen_ = false;
};

}  // namespace kovra
