#include "gui/read/repository/SqliteGuiRepairStore.h"

#include <sys/stat.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "gui/common/ReadOnlyDatabase.h"

namespace kovra::gui {

namespace {

std::optional<std::string> FindDatabase(const KovraGuiPathService& paths, std::string_view workspace) {
  const std::string_view trimmed = AsciiText::Trim(workspace);
  if (trimmed.empty()) return std::nullopt;
  std::string path = paths.GetRepairDbPath(trimmed);
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return path;
}

std::int64_t Int64(const SqliteStatement& statement, int column) {
  if (statement.IsNull(column)) throw InvalidDataError("A repair set column holds no value.");
  return statement.GetInt64(column);
}

std::string Text(const SqliteStatement& statement, int column) {
  if (statement.IsNull(column)) throw InvalidDataError("A repair set column holds no value.");
  return statement.GetText(column);
}

}  // namespace

bool GuiRepairSetRow::IsComplete() const { return AsciiText::EqualsIgnoreCase(Status, "complete"); }

std::vector<std::string> SqliteGuiRepairStore::ListSpaces(std::string_view workspace) const {
  const std::optional<std::string> path = FindDatabase(paths_, workspace);
  if (!path) return {};
  std::vector<std::string> spaces;
  spaces.reserve(8);
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(*path);
    SqliteStatement statement =
        connection.Prepare("SELECT DISTINCT space FROM RepairSet ORDER BY space ASC;");
    while (statement.Step()) {
      std::string space = statement.IsNull(0) ? std::string() : statement.GetText(0);
      if (!AsciiText::IsBlank(space)) spaces.push_back(std::move(space));
    }
  } catch (...) {
    return {};
  }
  return spaces;
}

std::vector<GuiRepairSetRow> SqliteGuiRepairStore::ListRepairSets(std::string_view workspace,
                                                                  std::string_view space) const {
  const std::string_view trimmedSpace = AsciiText::Trim(space);
  const std::string spaceName = trimmedSpace.empty() ? "main" : std::string(trimmedSpace);
  const std::optional<std::string> path = FindDatabase(paths_, workspace);
  if (!path) return {};
  std::vector<GuiRepairSetRow> rows;
  rows.reserve(64);
  try {
    SqliteConnection connection = ReadOnlyDatabase::Open(*path);
    SqliteStatement statement = connection.Prepare(
        "SELECT id, source_snapshot_id, space, source_chunk_count,\n"
        "       source_total_bytes, source_cas_physical_bytes, repair_shard_bytes,\n"
        "       padding_bytes, segment_padding_bytes, group_count, data_shard_count,\n"
        "       parity_shard_count, virtual_zero_count, source_verified_at, source_state,\n"
        "       strategy_id, algorithm_id, algorithm_version, status, created_at, completed_at\n"
        "FROM RepairSet\n"
        "WHERE space = $space\n"
        "ORDER BY source_snapshot_id DESC, id ASC;");
    statement.Bind(statement.ParameterIndex("$space"), spaceName);
    while (statement.Step()) {
      GuiRepairSetRow row;
      row.Id = Int64(statement, 0);
      row.SourceSnapshotId = Text(statement, 1);
      row.Space = Text(statement, 2);
      row.SourceChunkCount = Int64(statement, 3);
      row.SourceTotalBytes = Int64(statement, 4);
      row.SourceCasPhysicalBytes = Int64(statement, 5);
      row.RepairShardBytes = Int64(statement, 6);
      row.PaddingBytes = Int64(statement, 7);
      row.SegmentPaddingBytes = Int64(statement, 8);
      row.GroupCount = Int64(statement, 9);
      row.DataShardCount = Int64(statement, 10);
      row.ParityShardCount = Int64(statement, 11);
      row.VirtualZeroCount = Int64(statement, 12);
      row.SourceVerifiedAt = Text(statement, 13);
      row.SourceState = Text(statement, 14);
      row.StrategyId = Text(statement, 15);
      row.AlgorithmId = Text(statement, 16);
      row.AlgorithmVersion = static_cast<std::int32_t>(Int64(statement, 17));
      row.Status = Text(statement, 18);
      row.CreatedAt = Text(statement, 19);
      row.CompletedAt = statement.GetOptionalText(20);
      rows.push_back(std::move(row));
    }
  } catch (...) {
    return {};
  }
  return rows;
}

}  // namespace kovra::gui
