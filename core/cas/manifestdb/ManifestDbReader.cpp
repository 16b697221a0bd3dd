#include "core/cas/manifestdb/ManifestDbReader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <filesystem>
#include <set>

#include "core/cas/TreePayloadHashCheck.h"
#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/cas/manifestdb/TreeEntryBudget.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

constexpr std::size_t kChunkIdBatchSize = 512;
constexpr int kReaderTreeCompressionLevel = 4;
// Readers wait out the short locks a writer or a closing connection takes on the WAL index, as
// the writer itself does, instead of failing with "database is locked".
constexpr int kReaderBusyTimeoutMs = 5000;

void RequireText(std::string_view value, const char* name) {
  if (AsciiText::IsBlank(value)) {
    throw ArgumentNullError(fmt::format("The argument '{}' must not be blank.", name), name);
  }
}

void RequireSeq(std::int64_t seq, std::int64_t minimum = 0) {
  if (seq < minimum) {
    throw ArgumentOutOfRangeError(
        fmt::format("The snapshot seq must be {} or more; got {}.", minimum, seq), "seq");
  }
}

void RequireLimit(const std::optional<std::int32_t>& limit) {
  if (limit && *limit < 1) throw ArgumentOutOfRangeError("limit must be > 0.", "limit");
}

// The status condition that restricts a query to complete snapshots, when the table can say.
std::string CompleteOnly(const ManifestDbSchemaInfo& schema) {
  return schema.SnapshotsHasStatus ? " AND status = 1" : "";
}

// A LIKE pattern over a bound parameter that matches its value literally as a prefix.
constexpr std::string_view kLiteralPrefixLike =
    "replace(replace(replace($prefix, '\\', '\\\\'), '%', '\\%'), '_', '\\_') || '%' ESCAPE '\\'";

// The column list of a query over `snapshots`: seq, space and snapshot_id at 0 to 2, then the
// optional columns the database has, in the order they were added.
class SnapshotColumns {
 public:
  // Appends `name` when `present`; its column index, or -1 when the column is left out.
  int Add(bool present, const char* name) {
    if (!present) return -1;
    list_ += fmt::format(", {}", name);
    return next_++;
  }
  const std::string& List() const { return list_; }

 private:
  std::string list_ = "seq, space, snapshot_id";
  int next_ = 3;
};

std::string TextOr(const SqliteStatement& row, int column, std::string fallback = {}) {
  if (column < 0 || row.IsNull(column)) return fallback;
  return row.GetText(column);
}

std::optional<std::int64_t> OptionalInt64(const SqliteStatement& row, int column) {
  if (column < 0) return std::nullopt;
  return row.GetOptionalInt64(column);
}

std::optional<std::int32_t> OptionalInt32(const SqliteStatement& row, int column) {
  const auto value = OptionalInt64(row, column);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

bool FlagOr(const SqliteStatement& row, int column, bool fallback) {
  if (column < 0 || row.IsNull(column)) return fallback;
  return row.GetInt64(column) != 0;
}

// The statement reading `columns` of the snapshot with `seq`, bound and not yet stepped.
SqliteStatement PrepareSnapshotRow(SqliteConnection& connection, std::string_view columns,
                                   std::int64_t seq) {
  SqliteStatement query = connection.Prepare(
      fmt::format("SELECT {} FROM snapshots WHERE seq = $seq LIMIT 1;", columns));
  query.Bind(query.ParameterIndex("$seq"), seq);
  return query;
}

// As PrepareSnapshotRow, stepped onto the row; InvalidOperationError when there is none.
SqliteStatement ReadSnapshotRow(SqliteConnection& connection, std::string_view columns,
                                std::int64_t seq) {
  SqliteStatement query = PrepareSnapshotRow(connection, columns, seq);
  if (!query.Step()) throw InvalidOperationError(fmt::format("Snapshot seq={} not found.", seq));
  return query;
}

// Seq, space and snapshot id from the first three columns, for every snapshot record.
template <class Row>
void ReadIdentity(const SqliteStatement& query, Row& row) {
  row.Seq = query.GetInt64(0);
  row.Space = TextOr(query, 1);
  row.SnapshotId = TextOr(query, 2);
}

// Where the optional columns a snapshot list line and a snapshot header both show landed.
struct DescriptiveColumns {
  int Version;
  int SnapshotRootRel;
  int IsWindows;
  int Status;
  int FileCount;
  int TotalBytes;
};

DescriptiveColumns AddDescriptiveColumns(SnapshotColumns& columns, const ManifestDbSchemaInfo& s) {
  // A braced list is evaluated left to right, so the indexes follow the order written here.
  return DescriptiveColumns{
      columns.Add(s.SnapshotsHasVersion, "version"),
      columns.Add(s.SnapshotsHasSnapshotRootRel, "snapshot_root_rel"),
      columns.Add(s.SnapshotsHasIsWindows, "is_windows"),
      columns.Add(s.SnapshotsHasStatus, "status"),
      columns.Add(s.SnapshotsHasFileCount, "file_count"),
      columns.Add(s.SnapshotsHasTotalBytes, "total_bytes"),
  };
}

template <class Row>
void ReadDescriptive(const SqliteStatement& query, const DescriptiveColumns& at, Row& row) {
  ReadIdentity(query, row);
  row.Version = TextOr(query, at.Version);
  row.SnapshotRootRel = TextOr(query, at.SnapshotRootRel);
  row.IsWindows = FlagOr(query, at.IsWindows, false);
  row.Status = OptionalInt32(query, at.Status);
  row.FileCount = OptionalInt64(query, at.FileCount);
  row.TotalBytes = OptionalInt64(query, at.TotalBytes);
}

}  // namespace

ManifestDbReader::ManifestDbReader(std::string_view dbPath) {
  RequireText(dbPath, "dbPath");
  dbPath_ = std::filesystem::absolute(std::filesystem::path(dbPath)).lexically_normal().string();
}

SqliteConnection ManifestDbReader::OpenConnection(std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  // Anything else at the path is the connection's to refuse, naming what stands there.
  if (!DurableFiles::Exists(dbPath_)) {
    throw FileNotFoundError(fmt::format("Manifest DB not found at '{}'.", dbPath_));
  }
  SqliteConnection connection(dbPath_, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(kReaderBusyTimeoutMs);
  connection.Execute("PRAGMA query_only = ON;");
  return connection;
}

ManifestDbSchemaInfo ManifestDbReader::EnsureSchema(SqliteConnection& connection,
                                                    std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    if (schema_) return *schema_;
  }
  ManifestDbSchemaVersion::RequireSupported(connection);
  ManifestDbSchemaInfo probed = ProbeSchema(connection, stop);
  std::lock_guard lock(mutex_);
  if (!schema_) schema_ = probed;
  return *schema_;
}

ManifestDbSchemaInfo ManifestDbReader::ProbeSchema(SqliteConnection& connection,
                                                   std::stop_token stop) {
  const auto columnsOf = [&](const char* table) {
    ThrowIfCancellationRequested(stop);
    std::set<std::string> names;
    SqliteStatement info = connection.Prepare(fmt::format("PRAGMA table_info({});", table));
    while (info.Step()) {
      if (!info.IsNull(1)) names.insert(AsciiText::ToLower(info.GetText(1)));
    }
    return names;
  };
  const auto snapshots = columnsOf("snapshots");
  const auto files = columnsOf("files");
  const auto fileChunks = columnsOf("file_chunks");
  const auto dirs = columnsOf("dirs");
  const auto symlinks = columnsOf("symlinks");
  const auto contents = columnsOf("contents");
  const auto contentChunks = columnsOf("content_chunks");
  const auto trees = columnsOf("trees");
  const auto has = [](const std::set<std::string>& names, const char* column) {
    return names.count(column) > 0;
  };

  ManifestDbSchemaInfo info;
  info.FilesHasPathKey = has(files, "path_key");
  info.FilesHasFileId = has(files, "file_id");
  info.FileChunksHasPathKey = has(fileChunks, "path_key");
  info.FileChunksHasFileId = has(fileChunks, "file_id");
  info.DirsHasPathKey = has(dirs, "path_key");
  info.SymlinksHasPathKey = has(symlinks, "path_key");
  info.SnapshotsHasIsWindows = has(snapshots, "is_windows");
  info.SnapshotsHasCaseSensitive = has(snapshots, "case_sensitive");
  info.SnapshotsHasStatus = has(snapshots, "status");
  info.SnapshotsHasVersion = has(snapshots, "version");
  info.SnapshotsHasSnapshotRootRel = has(snapshots, "snapshot_root_rel");
  info.SnapshotsHasCreatedUtcTicks = has(snapshots, "created_utc_ticks");
  info.SnapshotsHasRootTreeHash = has(snapshots, "root_tree_hash");
  info.SnapshotsHasFileCount = has(snapshots, "file_count");
  info.SnapshotsHasDirCount = has(snapshots, "dir_count");
  info.SnapshotsHasSymlinkCount = has(snapshots, "symlink_count");
  info.SnapshotsHasTotalBytes = has(snapshots, "total_bytes");
  info.TreesHasEntryCount = has(trees, "entry_count");
  info.TreesHasPayload = has(trees, "payload");
  info.ContentsHasBytes = has(contents, "bytes");
  info.ContentChunksHasChunkId = has(contentChunks, "chunk_id");
  info.ContentChunksHasChunkLen = has(contentChunks, "chunk_len");
  return info;
}

ManifestSnapshotRef ManifestDbReader::ResolveSnapshotById(std::string_view space,
                                                          std::string_view snapshotIdOrPrefix,
                                                          std::stop_token stop) {
  RequireText(space, "space");
  RequireText(snapshotIdOrPrefix, "snapshotIdOrPrefix");
  const std::string id(AsciiText::Trim(snapshotIdOrPrefix));
  SqliteConnection connection = OpenConnection(stop);
  EnsureSchema(connection, stop);

  SqliteStatement exact = connection.Prepare(
      "SELECT seq, snapshot_id FROM snapshots WHERE space = $space AND snapshot_id = $id "
      "LIMIT 2;");
  exact.Bind(exact.ParameterIndex("$space"), space);
  exact.Bind(exact.ParameterIndex("$id"), id);
  if (exact.Step()) {
    ManifestSnapshotRef found{exact.GetInt64(0), exact.GetText(1)};
    if (exact.Step()) {
      throw InvalidOperationError(
          fmt::format("SnapshotId '{}' is not unique in space '{}'.", id, space));
    }
    return found;
  }

  ThrowIfCancellationRequested(stop);
  SqliteStatement prefix = connection.Prepare(fmt::format(
      "SELECT seq, snapshot_id FROM snapshots WHERE space = $space AND snapshot_id LIKE {} "
      "ORDER BY seq DESC LIMIT 3;",
      kLiteralPrefixLike));
  prefix.Bind(prefix.ParameterIndex("$space"), space);
  prefix.Bind(prefix.ParameterIndex("$prefix"), id);
  if (!prefix.Step()) {
    throw InvalidOperationError(fmt::format("Snapshot '{}' not found in space '{}'.", id, space));
  }
  ManifestSnapshotRef first{prefix.GetInt64(0), prefix.GetText(1)};
  if (prefix.Step()) {
    throw InvalidOperationError(
        fmt::format("Snapshot prefix '{}' is ambiguous in space '{}'. Examples: '{}', '{}'.", id,
                    space, first.SnapshotId, prefix.GetText(1)));
  }
  return first;
}

std::vector<std::string> ManifestDbReader::ListSnapshotIdsBySpaceOrderedByIdDesc(
    std::string_view space, std::optional<std::int32_t> limit, std::stop_token stop) {
  RequireText(space, "space");
  RequireLimit(limit);
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo schema = EnsureSchema(connection, stop);

  SqliteStatement query = connection.Prepare(fmt::format(
      "SELECT snapshot_id FROM snapshots WHERE space = $space{} ORDER BY snapshot_id DESC{};",
      CompleteOnly(schema), limit ? " LIMIT $lim" : ""));
  query.Bind(query.ParameterIndex("$space"), space);
  if (limit) query.Bind(query.ParameterIndex("$lim"), *limit);
  std::vector<std::string> ids;
  ids.reserve(limit ? static_cast<std::size_t>(*limit) : 128);
  while (query.Step()) {
    ThrowIfCancellationRequested(stop);
    std::string id = TextOr(query, 0);
    if (!AsciiText::IsBlank(id)) ids.push_back(std::move(id));
  }
  return ids;
}

std::vector<ManifestSnapshotLiteRow> ManifestDbReader::ListSnapshotsLite(
    std::optional<std::string> space, bool allSpaces, std::optional<std::int32_t> limit,
    std::stop_token stop) {
  if (allSpaces && space) {
    throw ArgumentError("space must be null when allSpaces is true.", "space");
  }
  RequireLimit(limit);
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo s = EnsureSchema(connection, stop);

  SnapshotColumns columns;
  const DescriptiveColumns shared = AddDescriptiveColumns(columns, s);
  const int created = columns.Add(s.SnapshotsHasCreatedUtcTicks, "created_utc_ticks");

  std::vector<std::string> conditions;
  if (space) conditions.emplace_back("space = $space");
  if (s.SnapshotsHasStatus) conditions.emplace_back("status = 1");
  std::string where;
  for (const auto& condition : conditions) {
    where += (where.empty() ? " WHERE " : " AND ") + condition;
  }
  SqliteStatement query = connection.Prepare(
      fmt::format("SELECT {} FROM snapshots{} ORDER BY snapshot_id DESC{}{};", columns.List(),
                  where, allSpaces ? ", space ASC" : "", limit ? " LIMIT $lim" : ""));
  if (space) query.Bind(query.ParameterIndex("$space"), *space);
  if (limit) query.Bind(query.ParameterIndex("$lim"), *limit);

  std::vector<ManifestSnapshotLiteRow> rows;
  rows.reserve(limit ? static_cast<std::size_t>(*limit) : 128);
  while (query.Step()) {
    ThrowIfCancellationRequested(stop);
    ManifestSnapshotLiteRow row;
    ReadDescriptive(query, shared, row);
    row.CreatedUtcTicks = OptionalInt64(query, created);
    rows.push_back(std::move(row));
  }
  return rows;
}

ManifestSnapshotMeta ManifestDbReader::GetSnapshotMeta(std::int64_t seq, std::stop_token stop) {
  RequireSeq(seq);
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo s = EnsureSchema(connection, stop);
  SnapshotColumns columns;
  const int isWindows = columns.Add(s.SnapshotsHasIsWindows, "is_windows");
  const int status = columns.Add(s.SnapshotsHasStatus, "status");

  const SqliteStatement query = ReadSnapshotRow(connection, columns.List(), seq);
  ManifestSnapshotMeta meta;
  ReadIdentity(query, meta);
  meta.IsWindows = FlagOr(query, isWindows, false);
  meta.Status = OptionalInt32(query, status);
  return meta;
}

ManifestSnapshotTreeMeta ManifestDbReader::GetSnapshotTreeMeta(std::int64_t seq,
                                                               std::stop_token stop) {
  RequireSeq(seq);
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo s = EnsureSchema(connection, stop);
  if (!s.SnapshotsHasIsWindows || !s.SnapshotsHasCaseSensitive || !s.SnapshotsHasRootTreeHash) {
    throw InvalidOperationError("Manifest DB schema is missing required snapshot columns.");
  }
  const SqliteStatement query = ReadSnapshotRow(
      connection,
      fmt::format("seq, space, snapshot_id, is_windows, case_sensitive, {}, root_tree_hash, {}, "
                  "{}, {}",
                  s.SnapshotsHasStatus ? "status" : "NULL",
                  s.SnapshotsHasFileCount ? "file_count" : "NULL",
                  s.SnapshotsHasDirCount ? "dir_count" : "NULL",
                  s.SnapshotsHasSymlinkCount ? "symlink_count" : "NULL"),
      seq);
  if (query.IsNull(6)) throw InvalidOperationError("Snapshot does not have root_tree_hash.");
  ManifestSnapshotTreeMeta meta;
  ReadIdentity(query, meta);
  meta.IsWindows = FlagOr(query, 3, false);
  meta.CaseSensitive = FlagOr(query, 4, false);
  meta.Status = OptionalInt32(query, 5);
  meta.RootTreeHash = query.GetText(6);
  const auto files = OptionalInt64(query, 7);
  const auto dirs = OptionalInt64(query, 8);
  const auto symlinks = OptionalInt64(query, 9);
  meta.RecordedCounts = TreeEntryBudget::RecordedCounts(files, dirs, symlinks);
  return meta;
}

ManifestSnapshotHeader ManifestDbReader::GetSnapshotHeader(std::int64_t seq, std::stop_token stop) {
  RequireSeq(seq);
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo s = EnsureSchema(connection, stop);
  SnapshotColumns columns;
  const DescriptiveColumns shared = AddDescriptiveColumns(columns, s);
  const int symlinkCount = columns.Add(s.SnapshotsHasSymlinkCount, "symlink_count");

  const SqliteStatement query = ReadSnapshotRow(connection, columns.List(), seq);
  ManifestSnapshotHeader header;
  ReadDescriptive(query, shared, header);
  header.SymlinkCount = OptionalInt64(query, symlinkCount);
  return header;
}

std::optional<ManifestSnapshotBaseRow> ManifestDbReader::ReadSnapshotBaseRow(std::int64_t seq,
                                                                             std::stop_token stop) {
  RequireSeq(seq, 1);
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo s = EnsureSchema(connection, stop);
  const auto column = [](bool present, const char* name, const char* fallback) {
    return present ? std::string(name) : fmt::format("{} AS {}", fallback, name);
  };
  const std::array<std::string, 10> optional = {
      column(s.SnapshotsHasVersion, "version", "''"),
      column(s.SnapshotsHasSnapshotRootRel, "snapshot_root_rel", "''"),
      column(s.SnapshotsHasIsWindows, "is_windows", "0"),
      column(s.SnapshotsHasCaseSensitive, "case_sensitive", "1"),
      column(s.SnapshotsHasStatus, "status", "1"),
      column(s.SnapshotsHasRootTreeHash, "root_tree_hash", "NULL"),
      column(s.SnapshotsHasFileCount, "file_count", "0"),
      column(s.SnapshotsHasDirCount, "dir_count", "0"),
      column(s.SnapshotsHasSymlinkCount, "symlink_count", "0"),
      column(s.SnapshotsHasTotalBytes, "total_bytes", "0"),
  };
  SqliteStatement query = PrepareSnapshotRow(
      connection, fmt::format("seq, space, snapshot_id, {}", fmt::join(optional, ", ")), seq);
  if (!query.Step()) return std::nullopt;
  ManifestSnapshotBaseRow row;
  ReadIdentity(query, row);
  row.Version = TextOr(query, 3);
  row.SnapshotRootRel = TextOr(query, 4);
  row.IsWindows = static_cast<std::int32_t>(query.GetInt64(5)) != 0;
  row.CaseSensitive = static_cast<std::int32_t>(query.GetInt64(6)) != 0;
  row.Status = static_cast<std::int32_t>(query.GetInt64(7));
  row.RootTreeHash = query.GetOptionalText(8);
  row.FileCount = query.GetInt64(9);
  row.DirCount = query.GetInt64(10);
  row.SymlinkCount = query.GetInt64(11);
  row.TotalBytes = query.GetInt64(12);
  return row;
}

std::optional<std::int64_t> ManifestDbReader::GetSnapshotCreatedUtcTicks(std::int64_t seq,
                                                                         std::stop_token stop) {
  RequireSeq(seq);
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo s = EnsureSchema(connection, stop);
  if (!s.SnapshotsHasCreatedUtcTicks) return std::nullopt;
  SqliteStatement query = PrepareSnapshotRow(connection, "created_utc_ticks", seq);
  if (!query.Step()) return std::nullopt;
  return query.GetOptionalInt64(0);
}

std::unordered_map<std::string, std::vector<std::string>>
ManifestDbReader::ReadContentChunkIdsByContentHashes(
    const std::vector<std::string>& uniqueContentHashes, std::stop_token stop) {
  std::unordered_map<std::string, std::vector<std::string>> result;
  if (uniqueContentHashes.empty()) return result;
  SqliteConnection connection = OpenConnection(stop);
  const ManifestDbSchemaInfo schema = EnsureSchema(connection, stop);
  if (!schema.ContentChunksHasChunkId) {
    throw InvalidOperationError("Manifest DB does not contain content_chunks.");
  }

  for (std::size_t start = 0; start < uniqueContentHashes.size(); start += kChunkIdBatchSize) {
    ThrowIfCancellationRequested(stop);
    const std::size_t count = std::min(kChunkIdBatchSize, uniqueContentHashes.size() - start);
    std::string parameters;
    for (std::size_t i = 0; i < count; ++i) {
      parameters += fmt::format("{}$h{}", i == 0 ? "" : ",", i);
    }
    SqliteStatement query = connection.Prepare(fmt::format(
        "SELECT content_hash, ord, chunk_id FROM content_chunks WHERE content_hash IN ({}) "
        "ORDER BY content_hash, ord;",
        parameters));
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& hash = uniqueContentHashes[start + i];
      if (AsciiText::IsBlank(hash)) {
        throw ArgumentError("content hash is null/empty", "uniqueContentHashes");
      }
      query.Bind(static_cast<int>(i + 1), hash);
    }

    std::string previous;
    bool first = true;
    std::int32_t expected = 0;
    while (query.Step()) {
      ThrowIfCancellationRequested(stop);
      const std::string hash = TextOr(query, 0);
      const auto ord = static_cast<std::int32_t>(query.GetInt64(1));
      const std::string chunkId = TextOr(query, 2);
      if (chunkId.empty()) {
        throw InvalidDataError(fmt::format(
            "Invalid manifest DB state: chunk_id is null/empty. content_hash='{}'.", hash));
      }
      if (first || hash != previous) {
        expected = 0;
        previous = hash;
        first = false;
      }
      if (ord < 0 || ord != expected) {
        throw InvalidDataError(fmt::format(
            "Invalid manifest DB state: non-contiguous content_chunks ord. content_hash='{}', "
            "expected={}, got={}.",
            hash, expected, ord));
      }
      ++expected;
      auto& ids = result[hash];
      if (ids.empty()) ids.reserve(64);
      ids.push_back(chunkId);
    }
  }
  return result;
}

std::optional<std::string> ManifestDbReader::TryGetTreeStoreRootFromDbPath(
    std::string_view dbPath) {
  if (AsciiText::IsBlank(dbPath)) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(dbPath).parent_path();
  if (folder.empty()) return std::nullopt;
  const std::filesystem::path parent = folder.parent_path();
  if (parent.empty()) return std::nullopt;
  return (parent / "trees").string();
}

ZstdTreeObjectStore& ManifestDbReader::GetTreeStoreOrThrow() {
  std::lock_guard lock(mutex_);
  if (!treeStore_) {
    const auto root = TryGetTreeStoreRootFromDbPath(dbPath_);
    if (!root) {
      throw InvalidOperationError("Cannot derive tree store root from manifest.db path.");
    }
    treeStore_ = std::make_unique<ZstdTreeObjectStore>(*root, kReaderTreeCompressionLevel);
  }
  return *treeStore_;
}

std::optional<std::vector<std::uint8_t>> ManifestDbReader::ReadTreePayload(
    std::string_view treeHash, std::stop_token stop) {
  RequireText(treeHash, "treeHash");
  std::optional<std::vector<std::uint8_t>> payload;
  {
    SqliteConnection connection = OpenConnection(stop);
    const ManifestDbSchemaInfo schema = EnsureSchema(connection, stop);
    if (!schema.TreesHasPayload) return std::nullopt;
    SqliteStatement query =
        connection.Prepare("SELECT payload FROM trees WHERE tree_hash = $h LIMIT 1;");
    query.Bind(query.ParameterIndex("$h"), treeHash);
    if (!query.Step() || query.IsNull(0)) return std::nullopt;
    const auto bytes = query.GetBlob(0);
    payload.emplace(bytes.begin(), bytes.end());
  }
  if (!payload->empty()) {
    TreePayloadHashCheck::Require(treeHash, *payload, "manifest.db");
    return payload;
  }
  // An empty payload marks a tree too large for the database; its bytes are in the tree store.
  return GetTreeStoreOrThrow().LoadTree(std::string(treeHash), stop);
}

}  // namespace kovra
