#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {

class SqliteConnection;

// The batched lookup statements of one pooled read connection of the file-metadata cache, each
// prepared on first use and kept until the connection closes, so every later lookup on that
// connection reuses them. Owned together with its connection and used only by the one thread
// that currently holds that connection; not thread-safe. SQLite failures throw SqliteError.
class PreparedReadCommands {
 public:
  // Every parameter-list statement takes exactly this many paths, so one prepared statement
  // serves every batch size.
  static constexpr std::size_t kParameterCount = 512;
  // Fills the parameters a shorter batch does not need. Logical paths never contain NUL, so this
  // text (NUL, "__KOVRA_SENTINEL__", NUL) matches no row; it must be bound with its explicit
  // length, or it would shrink to the empty string and match a row stored under "".
  static const std::string_view kSentinel;

  // A "... WHERE logical_path IN ($p0,...,$p511);" statement and how many of its leading
  // parameters held real paths in the last use.
  class PreparedCmd {
   public:
    PreparedCmd(SqliteConnection& connection, const std::string& sql);
    // Binds paths[start, start + n) to the first n parameters and gives the sentinel back to the
    // parameters that held paths last time; the others already hold it. n <= kParameterCount.
    void SetPaths(std::span<const std::string_view> paths, std::size_t start, std::size_t n);
    SqliteStatement& Statement() { return statement_; }
    std::size_t UsedCount() const { return used_; }

   private:
    SqliteStatement statement_;
    std::size_t used_ = 0;
  };

  // The statement that joins the table with json_each over one JSON array of all the paths.
  class PreparedJsonEachCmd {
   public:
    PreparedJsonEachCmd(SqliteConnection& connection, const std::string& sql);
    void SetPaths(std::span<const std::string_view> paths);
    // Binds "[]" again, so a large array is not kept alive between lookups.
    void ClearPaths();
    SqliteStatement& Statement() { return statement_; }

   private:
    SqliteStatement statement_;
  };

  // `connection` must outlive this object.
  explicit PreparedReadCommands(SqliteConnection& connection);

  // logical_path, length, content_hash, last_write_utc_ticks, chunks_blob
  PreparedCmd& GetOrCreateTicksBlob();
  // logical_path, length, last_write_utc, content_hash, chunks_json
  PreparedCmd& GetOrCreateTextJson();
  PreparedJsonEachCmd& GetOrCreateTicksBlobJsonEach();
  PreparedJsonEachCmd& GetOrCreateTextJsonJsonEach();

  static std::string BuildInQuerySql(std::string_view columns);
  static std::string BuildJsonEachJoinSql(std::string_view columns);

 private:
  SqliteConnection& connection_;
  std::optional<PreparedCmd> ticksBlob_;
  std::optional<PreparedCmd> textJson_;
  std::optional<PreparedJsonEachCmd> ticksBlobJsonEach_;
  std::optional<PreparedJsonEachCmd> textJsonJsonEach_;
};

}  // namespace kovra
