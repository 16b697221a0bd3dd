#include "gui/read/repository/SqliteGuiManifestStore.h"

#include <sys/stat.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "gui/common/ReadOnlyDatabase.h"

namespace kovra::gui {

namespace {

// A NULL where the reader needs a value makes the whole read fail, as a damaged row should.
std::int64_t RequireInt64(const SqliteStatement& statement, int column) {
  if (statement.IsNull(column)) throw InvalidDataError("A snapshot column holds no value.");
  return statement.GetInt64(column);
}

std::string RequireText(const SqliteStatement& statement, int column) {
  if (statement.IsNull(column)) throw InvalidDataError("A snapshot column holds no value.");
  return statement.GetText(column);
}

GuiSnapshotLiteRow ReadLite(const SqliteStatement& statement) {
  return GuiSnapshotLiteRow{RequireInt64(statement, 0), RequireText(statement, 1),
                            RequireText(statement, 2),  RequireText(statement, 3),
                            RequireInt64(statement, 4), RequireInt64(statement, 5),
                            RequireInt64(statement, 6)};
}

bool IsFile(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> SqliteGuiManifestStore::FindDatabase(std::string_view workspace) const {
  const std::string_view trimmed = AsciiText::Trim(workspace);
  if (trimmed.empty()) return std::nullopt;
  std::string path = paths_.GetManifestDbPath(trimmed);
  if (!IsFile(path)) return std::nullopt;
  return path;
}

std::vector<GuiSnapshotLiteRow> SqliteGuiManifestStore::ListSnapshotsLite(
    std::string_view workspace, std::string_view space, std::optional<int> limit) const {
  try {
    return ReadSnapshotsLite(workspace, space, limit);
  } catch (const ArgumentOutOfRangeError&) {
    throw;
  } catch (...) {
    return {};
  }
}

std::vector<GuiSnapshotLiteRow> SqliteGuiManifestStore::ReadSnapshotsLite(
    std::string_view workspace, std::string_view space, std::optional<int> limit) const {
  const std::string_view trimmedSpace = AsciiText::Trim(space);
  const std::string spaceName = trimmedSpace.empty() ? "main" : std::string(trimmedSpace);
  const std::optional<std::string> path = FindDatabase(workspace);
  if (!path) return {};
  if (limit && *limit <= 0) throw ArgumentOutOfRangeError("limit must be > 0.", "limit");
  std::vector<GuiSnapshotLiteRow> rows;
  rows.reserve(limit ? static_cast<std::size_t>(*limit) : 128);
  SqliteConnection connection = ReadOnlyDatabase::Open(*path);
  SqliteStatement statement = connection.Prepare(
      std::string("SELECT seq, space, snapshot_id, version, created_utc_ticks, file_count, "
                  "total_bytes FROM snapshots WHERE space = $space AND status = 1 ORDER BY "
                  "snapshot_id DESC ") +
      (limit ? "LIMIT $lim;" : ";"));
  statement.Bind(statement.ParameterIndex("$space"), spaceName);
  if (limit) statement.Bind(statement.ParameterIndex("$lim"), *limit);
  while (statement.Step()) rows.push_back(ReadLite(statement));
  return rows;
}

std::optional<GuiSnapshotOverviewRow> SqliteGuiManifestStore::TryGetSnapshotOverview(
    std::string_view workspace, std::int64_t seq) const {
  if (AsciiText::Trim(workspace).empty() || seq <= 0) return std::nullopt;
  const std::optional<std::string> path = FindDatabase(workspace);
  if (!path) return std::nullopt;
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(*path);
    SqliteStatement statement = connection.Prepare(
        "SELECT seq, space, snapshot_id, version, created_utc_ticks, file_count, total_bytes, "
        "root_tree_hash, new_file_content_hash_alg, new_file_content_hash, "
        "new_file_content_count, new_file_content_bytes FROM snapshots WHERE seq = $seq AND "
        "status = 1;");
    statement.Bind(statement.ParameterIndex("$seq"), seq);
    if (!statement.Step()) return std::nullopt;
    return GuiSnapshotOverviewRow{ReadLite(statement), statement.GetOptionalText(7),
                                  statement.GetOptionalText(8), statement.GetOptionalText(9),
                                  RequireInt64(statement, 10), RequireInt64(statement, 11)};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<GuiSnapshotTreeRootRow> SqliteGuiManifestStore::TryGetSnapshotTreeRoot(
    std::string_view workspace, std::int64_t seq) const {
  if (AsciiText::Trim(workspace).empty() || seq <= 0) return std::nullopt;
  const std::optional<std::string> path = FindDatabase(workspace);
  if (!path) return std::nullopt;
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(*path);
    SqliteStatement statement = connection.Prepare(
        "SELECT seq, space, snapshot_id, case_sensitive, root_tree_hash FROM snapshots WHERE "
        "seq = $seq AND status = 1;");
    statement.Bind(statement.ParameterIndex("$seq"), seq);
    if (!statement.Step()) return std::nullopt;
    const std::optional<std::string> root = statement.GetOptionalText(4);
    if (!root || AsciiText::IsBlank(*root)) return std::nullopt;
    return GuiSnapshotTreeRootRow{RequireInt64(statement, 0), RequireText(statement, 1),
                                  RequireText(statement, 2), RequireInt64(statement, 3) != 0,
                                  *root};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> SqliteGuiManifestStore::TryGetTreePayload(
    std::string_view workspace, std::string_view treeHash) const {
  if (AsciiText::IsBlank(treeHash)) return std::nullopt;
  const std::optional<std::string> path = FindDatabase(workspace);
  if (!path) return std::nullopt;
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(*path);
    SqliteStatement statement = connection.Prepare("SELECT payload FROM trees WHERE tree_hash = $h;");
    statement.Bind(statement.ParameterIndex("$h"), treeHash);
    if (!statement.Step()) return std::nullopt;
    const std::span<const std::uint8_t> payload = statement.GetBlob(0);
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kovra::gui
