// The queries of RepairDb: each opens its own connection and runs one SELECT.
#include <functional>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairDbHashCodec.h"

namespace kovra {
namespace {

// The order is a contract with ReadRepairSetRow, which takes values by position: id is 0,
// source_fingerprint 3, completed_at 21. A column added in the middle shifts all later indexes, so
// change both together.
constexpr std::string_view kSetColumns =
    "id, source_snapshot_id, space, source_fingerprint, source_chunk_count, source_total_bytes, "
    "source_cas_physical_bytes, repair_shard_bytes, padding_bytes, segment_padding_bytes, "
    "group_count, data_shard_count, parity_shard_count, virtual_zero_count, source_verified_at, "
    "source_state, strategy_id, algorithm_id, algorithm_version, status, created_at, completed_at";
constexpr std::string_view kGroupColumns =
    "id, group_key, coding_kind, data_slot_count, parity_slot_count, actual_data_count, "
    "virtual_zero_count, shard_size, segment_size, source_cas_bytes, padded_data_bytes, "
    "repair_shard_bytes, padding_bytes, status, created_at";
constexpr std::string_view kShardColumns =
    "id, group_id, shard_index, shard_hash, shard_length, status";

// The cast does not check the range, so 4294967297 would come out as 1; use it only for columns
// whose values fit.
std::int32_t Int32(const SqliteStatement& row, int column) {
  return static_cast<std::int32_t>(row.GetInt64(column));
}

// Needs a row selected with kSetColumns. A fingerprint that is not a BLOB ends the whole query
// with InvalidDataError.
RepairSetRow ReadRepairSetRow(const SqliteStatement& row) {
  RepairSetRow set;
  set.Id = row.GetInt64(0);
  set.SourceSnapshotId = row.GetText(1);
  set.Space = row.GetText(2);
  set.SourceFingerprint = RepairDbHashCodec::BlobToHex(row, 3);
  set.SourceChunkCount = row.GetInt64(4);
  set.SourceTotalBytes = row.GetInt64(5);
  set.SourceCasPhysicalBytes = row.GetInt64(6);
  set.RepairShardBytes = row.GetInt64(7);
  set.PaddingBytes = row.GetInt64(8);
  set.SegmentPaddingBytes = row.GetInt64(9);
  set.GroupCount = row.GetInt64(10);
  set.DataShardCount = row.GetInt64(11);
  set.ParityShardCount = row.GetInt64(12);
  set.VirtualZeroCount = row.GetInt64(13);
  set.SourceVerifiedAt = row.GetText(14);
  set.SourceState = row.GetText(15);
  set.StrategyId = row.GetText(16);
  set.AlgorithmId = row.GetText(17);
  set.AlgorithmVersion = Int32(row, 18);
  set.Status = row.GetText(19);
  set.CreatedAt = row.GetText(20);
  // The one column read as optional, so a set without a completion time still loads.
  set.CompletedAt = row.GetOptionalText(21);
  return set;
}

RepairGroupRdpRow ReadRdpGroupRow(const SqliteStatement& row) {
  RepairGroupRdpRow group;
  group.Id = row.GetInt64(0);
  group.GroupKey = RepairDbHashCodec::BlobToHex(row, 1);
  group.CodingKind = row.GetText(2);
  group.DataSlotCount = Int32(row, 3);
  group.ParitySlotCount = Int32(row, 4);
  group.ActualDataCount = Int32(row, 5);
  group.VirtualZeroCount = Int32(row, 6);
  group.ShardSize = Int32(row, 7);
  group.SegmentSize = Int32(row, 8);
  group.SourceCasBytes = row.GetInt64(9);
  group.PaddedDataBytes = row.GetInt64(10);
  group.RepairShardBytes = row.GetInt64(11);
  group.PaddingBytes = row.GetInt64(12);
  group.Status = row.GetText(13);
  group.CreatedAt = row.GetText(14);
  return group;
}

// Fills the struct by position, so kShardColumns must follow its field order. id and group_id are
// both 64-bit integers, and swapping them would still compile.
RepairShardRow ReadShardRow(const SqliteStatement& row) {
  return {row.GetInt64(0), row.GetInt64(1), Int32(row, 2), RepairDbHashCodec::BlobToHex(row, 3),
          row.GetInt64(4), row.GetText(5)};
}

RepairSetChunkRow ReadSetChunkRow(const SqliteStatement& row) {
  return {row.GetInt64(0), RepairDbHashCodec::BlobToHex(row, 1), row.GetInt64(2), Int32(row, 3)};
}

// Runs `sql` on a new connection: `bind` sets the parameters, `read` turns each row into a value.
template <class Row>
std::vector<Row> QueryList(const RepairDb& db, std::string_view sql, std::stop_token stop,
                           const std::function<void(SqliteStatement&)>& bind,
                           const std::function<Row(const SqliteStatement&)>& read,
                           std::size_t limit = SIZE_MAX) {
  // Declared before the statement so that it is destroyed after it: SQLite cannot fully close a
  // connection while a statement on it is not finalized.
  SqliteConnection connection = db.Open(stop);
  SqliteStatement statement = connection.Prepare(sql);
  if (bind) bind(statement);
  std::vector<Row> rows;
  // Cancellation is tested before each step, including the one that finds no more rows. The limit
  // is tested before Step, so with limit 1 the statement is not stepped again after its first row.
  for (;;) {
    ThrowIfCancellationRequested(stop);
    if (rows.size() >= limit || !statement.Step()) break;
    rows.push_back(read(statement));
  }
  return rows;
}

// The first row, or nullopt when there is none; further matches are no error. Callers name Row
// explicitly because it cannot be deduced from a lambda passed for a std::function.
template <class Row>
std::optional<Row> QueryOne(const RepairDb& db, std::string_view sql, std::stop_token stop,
                            const std::function<void(SqliteStatement&)>& bind,
                            const std::function<Row(const SqliteStatement&)>& read) {
  auto rows = QueryList<Row>(db, sql, stop, bind, read, 1);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// The parts are joined unquoted, so pass only constant text, as the callers here do; values belong
// in bound parameters.
std::string Sql(std::string_view columns, std::string_view table, std::string_view rest) {
  return "SELECT " + std::string(columns) + " FROM " + std::string(table) + " " + std::string(rest);
}

}  // namespace

// A snapshot may have complete sets with different fingerprints; the highest id wins. SQLite
// numbers named parameters by first appearance, so $space is 1, $snapshot 2 and $status 3.
std::optional<RepairSetRow> RepairDb::FindLatestCompleteRepairSet(std::string_view space,
                                                                  std::string_view snapshotId,
                                                                  std::stop_token stop) const {
  return QueryOne<RepairSetRow>(
      *this,
      Sql(kSetColumns, "RepairSet",
          "WHERE space = $space AND source_snapshot_id = $snapshot AND status = $status "
          "ORDER BY id DESC LIMIT 1;"),
      stop, [&](SqliteStatement& s) { s.Bind(1, space).Bind(2, snapshotId).Bind(3, "complete"); },
      ReadRepairSetRow);
}

std::optional<RepairSetRow> RepairDb::FindCompleteRepairSetByFingerprint(
    std::string_view space, std::string_view snapshotId, std::string_view sourceFingerprint,
    std::stop_token stop) const {
  // Decoded before a connection is opened, so malformed text fails without touching the database.
  // The bytes live until the query that binds them is done.
  const auto fingerprint = RepairDbHashCodec::HexToBlob(sourceFingerprint, "sourceFingerprint");
  return QueryOne<RepairSetRow>(
      *this,
      Sql(kSetColumns, "RepairSet",
          "WHERE space = $space AND source_snapshot_id = $snapshot "
          "AND source_fingerprint = $fingerprint AND algorithm_id = $algorithm "
          "AND algorithm_version = $version AND status = $status ORDER BY id DESC LIMIT 1;"),
      stop,
      [&](SqliteStatement& s) {
        s.Bind(1, space).Bind(2, snapshotId).BindBlob(3, fingerprint);
        // A set stored under another algorithm id or version stays in the table but is not found
        // here.
        s.Bind(4, "snapshot_local_rdp_repair_v1").Bind(5, 1).Bind(6, "complete");
      },
      ReadRepairSetRow);
}

std::vector<RepairSetSummary> RepairDb::ListRepairSetSummaries(
    std::optional<std::string_view> space, std::stop_token stop) const {
  const bool allSpaces = !space || AsciiText::IsBlank(*space);
  return QueryList<RepairSetSummary>(
      *this,
      Sql(kSetColumns, "RepairSet",
          "WHERE ($space IS NULL OR space = $space) "
          "ORDER BY space ASC, source_snapshot_id DESC, id ASC;"),
      stop,
      [&](SqliteStatement& s) {
        // With NULL bound, the IS NULL test holds for every row; the comparison alone would match
        // none, as nothing equals NULL in SQL. Both uses of $space are parameter 1, so one bind
        // serves them.
        if (allSpaces) {
          s.BindNull(1);
        } else {
          s.Bind(1, *space);
        }
      },
      [](const SqliteStatement& row) { return RepairSetSummary::FromRow(ReadRepairSetRow(row)); });
}

// Groups in other states are left out, whereas GetRdpGroupById and ListAllRdpGroupIds do not look
// at the status.
std::vector<RepairGroupRdpRow> RepairDb::ListCompleteRdpGroups(std::stop_token stop) const {
  return QueryList<RepairGroupRdpRow>(
      *this, Sql(kGroupColumns, "RepairGroup", "WHERE status = $status ORDER BY id ASC;"), stop,
      [](SqliteStatement& s) { s.Bind(1, "complete"); }, ReadRdpGroupRow);
}

std::optional<RepairGroupRdpRow> RepairDb::GetRdpGroupById(std::int64_t groupId,
                                                           std::stop_token stop) const {
  return QueryOne<RepairGroupRdpRow>(
      *this, Sql(kGroupColumns, "RepairGroup", "WHERE id = $group_id LIMIT 1;"), stop,
      [&](SqliteStatement& s) { s.Bind(1, groupId); }, ReadRdpGroupRow);
}

std::vector<RepairSetGroupRow> RepairDb::ListRepairSetGroups(std::int64_t repairSetId,
                                                             std::stop_token stop) const {
  return QueryList<RepairSetGroupRow>(
      *this,
      "SELECT repair_set_id, group_id FROM RepairSetGroup WHERE repair_set_id = $id "
      "ORDER BY group_id ASC;",
      stop, [&](SqliteStatement& s) { s.Bind(1, repairSetId); },
      [](const SqliteStatement& row) {
        return RepairSetGroupRow{row.GetInt64(0), row.GetInt64(1)};
      });
}

// Rows flagged is_virtual_zero are not filtered out, so the list covers every stored slot in index
// order.
std::vector<RepairGroupMemberRow> RepairDb::ListRdpGroupMembers(std::int64_t groupId,
                                                                std::stop_token stop) const {
  return QueryList<RepairGroupMemberRow>(
      *this,
      "SELECT id, group_id, member_index, chunk_hash, source_length, compressed_length, "
      "is_virtual_zero FROM RepairGroupMember WHERE group_id = $group_id "
      "ORDER BY member_index ASC;",
      stop, [&](SqliteStatement& s) { s.Bind(1, groupId); },
      [](const SqliteStatement& row) {
        RepairGroupMemberRow member;
        member.Id = row.GetInt64(0);
        member.GroupId = row.GetInt64(1);
        member.MemberIndex = Int32(row, 2);
        // BlobToHex throws for anything but a BLOB, NULL included, so NULL is tested first and
        // leaves ChunkHash as constructed.
        if (!row.IsNull(3)) member.ChunkHash = RepairDbHashCodec::BlobToHex(row, 3);
        member.SourceLength = Int32(row, 4);
        member.CompressedLength = row.GetInt64(5);
        member.IsVirtualZero = row.GetInt64(6) != 0;
        return member;
      });
}

std::vector<RepairShardRow> RepairDb::ListRepairShardsByGroup(std::int64_t groupId,
                                                              std::stop_token stop) const {
  return QueryList<RepairShardRow>(
      *this,
      Sql(kShardColumns, "RepairShard", "WHERE group_id = $group_id ORDER BY shard_index ASC;"),
      stop, [&](SqliteStatement& s) { s.Bind(1, groupId); }, ReadShardRow);
}

// With no parameter to bind, nullptr becomes an empty std::function, which QueryList skips.
std::vector<RepairShardRow> RepairDb::ListAllRepairShards(std::stop_token stop) const {
  return QueryList<RepairShardRow>(
      *this, Sql(kShardColumns, "RepairShard", "ORDER BY group_id ASC, shard_index ASC;"), stop,
      nullptr, ReadShardRow);
}

// SQLite orders BLOBs byte by byte, which is also the ordinal order of their upper-case
// hexadecimal text, since '0' to '9' sort before 'A' to 'F'. The returned hashes are therefore
// sorted as strings too.
std::vector<RepairSetChunkRow> RepairDb::ListRepairSetChunks(std::int64_t repairSetId,
                                                             std::stop_token stop) const {
  return QueryList<RepairSetChunkRow>(
      *this,
      "SELECT repair_set_id, chunk_hash, group_id, member_index FROM RepairSetChunk "
      "WHERE repair_set_id = $id ORDER BY chunk_hash ASC;",
      stop, [&](SqliteStatement& s) { s.Bind(1, repairSetId); }, ReadSetChunkRow);
}

std::optional<RepairSetChunkRow> RepairDb::FindRdpSetChunk(std::int64_t repairSetId,
                                                           std::string_view chunkHash,
                                                           std::stop_token stop) const {
  // The lookup must bind bytes: in SQLite a BLOB never equals a TEXT value, so hexadecimal text
  // would find nothing. Decoding also makes the letter case of the argument irrelevant.
  const auto hash = RepairDbHashCodec::HexToBlob(chunkHash, "chunkHash");
  return QueryOne<RepairSetChunkRow>(
      *this,
      "SELECT repair_set_id, chunk_hash, group_id, member_index FROM RepairSetChunk "
      "WHERE repair_set_id = $set_id AND chunk_hash = $chunk_hash LIMIT 1;",
      stop, [&](SqliteStatement& s) { s.Bind(1, repairSetId).BindBlob(2, hash); }, ReadSetChunkRow);
}

// Covers groups of every status, whether or not a set links to them.
std::vector<std::int64_t> RepairDb::ListAllRdpGroupIds(std::stop_token stop) const {
  return QueryList<std::int64_t>(*this, "SELECT id FROM RepairGroup ORDER BY id ASC;", stop,
                                 nullptr,
                                 [](const SqliteStatement& row) { return row.GetInt64(0); });
}

}  // namespace kovra
