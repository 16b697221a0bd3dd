#include "core/cas/filemeta/PreparedReadCommands.h"

#include "core/cas/filemeta/JsonArrayText.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {
namespace {

constexpr char kSentinelText[] = "\0__KOVRA_SENTINEL__\0";
constexpr std::string_view kTicksBlobColumns =
    "logical_path, length, content_hash, last_write_utc_ticks, chunks_blob";
constexpr std::string_view kTextJsonColumns =
    "logical_path, length, last_write_utc, content_hash, chunks_json";
constexpr std::string_view kTicksBlobJsonEachColumns =
    "f.logical_path, f.length, f.content_hash, f.last_write_utc_ticks, f.chunks_blob";
constexpr std::string_view kTextJsonJsonEachColumns =
    "f.logical_path, f.length, f.last_write_utc, f.content_hash, f.chunks_json";

// The statement texts are the same for every connection; build them once per process.
const std::string& TicksBlobSql() {
  static const std::string sql = PreparedReadCommands::BuildInQuerySql(kTicksBlobColumns);
  return sql;
}
const std::string& TextJsonSql() {
  static const std::string sql = PreparedReadCommands::BuildInQuerySql(kTextJsonColumns);
  return sql;
}
const std::string& TicksBlobJsonEachSql() {
  static const std::string sql = PreparedReadCommands::BuildJsonEachJoinSql(kTicksBlobJsonEachColumns);
  return sql;
}
const std::string& TextJsonJsonEachSql() {
  static const std::string sql = PreparedReadCommands::BuildJsonEachJoinSql(kTextJsonJsonEachColumns);
  return sql;
}

}  // namespace

const std::string_view PreparedReadCommands::kSentinel(kSentinelText, sizeof kSentinelText - 1);

PreparedReadCommands::PreparedCmd::PreparedCmd(SqliteConnection& connection, const std::string& sql)
    : statement_(connection.Prepare(sql)) {
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    statement_.Bind(static_cast<int>(i) + 1, kSentinel);
  }
}

void PreparedReadCommands::PreparedCmd::SetPaths(std::span<const std::string_view> paths,
                                                 std::size_t start, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) statement_.Bind(static_cast<int>(i) + 1, paths[start + i]);
  for (std::size_t i = n; i < used_; ++i) statement_.Bind(static_cast<int>(i) + 1, kSentinel);
  used_ = n;
}

PreparedReadCommands::PreparedJsonEachCmd::PreparedJsonEachCmd(SqliteConnection& connection,
                                                               const std::string& sql)
    : statement_(connection.Prepare(sql)) {
  ClearPaths();
}

void PreparedReadCommands::PreparedJsonEachCmd::SetPaths(std::span<const std::string_view> paths) {
  statement_.Bind(1, JsonArrayText::OfStrings(paths));
}

void PreparedReadCommands::PreparedJsonEachCmd::ClearPaths() { statement_.Bind(1, "[]"); }

PreparedReadCommands::PreparedReadCommands(SqliteConnection& connection) : connection_(connection) {}

PreparedReadCommands::PreparedCmd& PreparedReadCommands::GetOrCreateTicksBlob() {
  if (!ticksBlob_) ticksBlob_.emplace(connection_, TicksBlobSql());
  return *ticksBlob_;
}

PreparedReadCommands::PreparedCmd& PreparedReadCommands::GetOrCreateTextJson() {
  if (!textJson_) textJson_.emplace(connection_, TextJsonSql());
  return *textJson_;
}

PreparedReadCommands::PreparedJsonEachCmd& PreparedReadCommands::GetOrCreateTicksBlobJsonEach() {
  if (!ticksBlobJsonEach_) ticksBlobJsonEach_.emplace(connection_, TicksBlobJsonEachSql());
  return *ticksBlobJsonEach_;
}

PreparedReadCommands::PreparedJsonEachCmd& PreparedReadCommands::GetOrCreateTextJsonJsonEach() {
  if (!textJsonJsonEach_) textJsonJsonEach_.emplace(connection_, TextJsonJsonEachSql());
  return *textJsonJsonEach_;
}

std::string PreparedReadCommands::BuildInQuerySql(std::string_view columns) {
  std::string sql = "SELECT ";
  sql += columns;
  sql += " FROM file_meta_cache WHERE logical_path IN (";
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    if (i > 0) sql += ',';
    sql += "$p";
    sql += std::to_string(i);
  }
  sql += ");";
  return sql;
}

std::string PreparedReadCommands::BuildJsonEachJoinSql(std::string_view columns) {
  std::string sql = "WITH req(path) AS (SELECT value FROM json_each($paths))\r\nSELECT ";
  sql += columns;
  sql += "\r\nFROM file_meta_cache AS f\r\nJOIN req ON req.path = f.logical_path;";
  return sql;
}

}  // namespace kovra
