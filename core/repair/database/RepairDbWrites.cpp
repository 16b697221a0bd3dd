// The operations of RepairDb that change repair.db.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/CrashPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "core/repair/codec/RepairGroupKeyDigest.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairDbHashCodec.h"

namespace kovra {
namespace {

// Every commit of repair.db is a durable step: the crash tests end the process right before one.
void CommitRepairDbWrite(SqliteTransaction& transaction) {
  CrashPoint::BeforeDurableStep();
  transaction.Commit();
}

// An UPDATE that names one row by id must change exactly that row; anything else means the row
// is gone and the caller's picture of the database is wrong.
void RequireOneRowChanged(const SqliteConnection& connection, std::string_view what,
                          std::int64_t id) {
  if (connection.Changes() != 1) {
    throw InvalidOperationError(
        fmt::format("The repair database has no {} with id {}; nothing was changed.", what, id));
  }
}

std::vector<std::int64_t> DistinctAscending(std::span<const std::int64_t> ids) {
  const std::set<std::int64_t> distinct(ids.begin(), ids.end());
  return {distinct.begin(), distinct.end()};
}

std::int64_t DeleteEach(SqliteConnection& connection, std::string_view sql,
                        const std::vector<std::int64_t>& ids) {
  std::int64_t deleted = 0;
  SqliteStatement statement = connection.Prepare(sql);
  for (const std::int64_t id : ids) {
    statement.Bind(1, id);
    statement.Run();
    deleted += connection.Changes();
  }
  return deleted;
}

// A group with its members and shards, turned "complete", on the caller's transaction.
std::int64_t InsertGroupInTransaction(SqliteConnection& connection,
                                      const RdpRepairPlanGroup& group,
                                      std::span<const RepairPreparedShard> shards,
                                      std::int64_t utcTicks, std::stop_token stop) {
  const auto key = RepairGroupKeyDigest::Compute(group.GroupKey);
  SqliteStatement insertGroup = connection.Prepare(
      "INSERT INTO RepairGroup (group_key, coding_kind, data_slot_count, parity_slot_count, "
      "actual_data_count, virtual_zero_count, shard_size, segment_size, source_cas_bytes, "
      "padded_data_bytes, repair_shard_bytes, padding_bytes, status, created_at) VALUES "
      "($group_key, $coding_kind, $data_slots, $parity_slots, $actual_data, $virtual_zero, "
      "$shard_size, $segment_size, $source_cas_bytes, $padded_data_bytes, $repair_shard_bytes, "
      "$padding_bytes, $status, $created_at);");
  insertGroup.BindBlob(1, key).Bind(2, group.CodingKind).Bind(3, group.DataSlotCount);
  insertGroup.Bind(4, group.ParitySlotCount).Bind(5, group.ActualDataCount);
  insertGroup.Bind(6, group.VirtualZeroCount).Bind(7, group.ShardSize).Bind(8, group.SegmentSize);
  insertGroup.Bind(9, group.SourceCasBytes).Bind(10, group.PaddedDataBytes);
  insertGroup.Bind(11, group.RepairShardBytes).Bind(12, group.PaddingBytes);
  insertGroup.Bind(13, "building").Bind(14, RepairDb::ToDbTime(utcTicks));
  ThrowIfCancellationRequested(stop);
  insertGroup.Run();
  const std::int64_t groupId = connection.LastInsertRowId();

  SqliteStatement insertMember = connection.Prepare(
      "INSERT INTO RepairGroupMember (group_id, member_index, chunk_hash, source_length, "
      "compressed_length, is_virtual_zero) VALUES ($group_id, $member_index, $chunk_hash, "
      "$source_length, $compressed_length, $is_virtual_zero);");
  for (const RdpRepairPlanMember& member : group.Members) {
    ThrowIfCancellationRequested(stop);
    insertMember.Bind(1, groupId).Bind(2, member.MemberIndex);
    if (!member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) {
      insertMember.BindNull(3);
    } else {
      insertMember.BindBlob(3, RepairDbHashCodec::HexToBlob(*member.ChunkHash, "ChunkHash"));
    }
    insertMember.Bind(4, member.SourceLength).Bind(5, member.CompressedLength);
    insertMember.Bind(6, member.IsVirtualZero ? 1 : 0);
    insertMember.Run();
  }

  SqliteStatement insertShard = connection.Prepare(
      "INSERT INTO RepairShard (group_id, shard_index, shard_hash, shard_length, status) VALUES "
      "($group_id, $shard_index, $shard_hash, $shard_length, $status);");
  for (const RepairPreparedShard& shard : shards) {
    ThrowIfCancellationRequested(stop);
    insertShard.Bind(1, groupId).Bind(2, shard.ShardIndex);
    insertShard.BindBlob(3, RepairDbHashCodec::HexToBlob(shard.ShardHash, "ShardHash"));
    insertShard.Bind(4, shard.ShardLength).Bind(5, "complete");
    insertShard.Run();
  }

  SqliteStatement complete =
      connection.Prepare("UPDATE RepairGroup SET status = $status WHERE id = $id;");
  complete.Bind(1, "complete").Bind(2, groupId);
  ThrowIfCancellationRequested(stop);
  complete.Run();
  RequireOneRowChanged(connection, "RepairGroup", groupId);
  return groupId;
}

void LinkGroupInTransaction(SqliteConnection& connection, std::int64_t repairSetId,
                            std::int64_t groupId, std::span<const RdpRepairPlanMember> members,
                            std::stop_token stop) {
  SqliteStatement link = connection.Prepare(
      "INSERT OR IGNORE INTO RepairSetGroup (repair_set_id, group_id) VALUES ($set_id, "
      "$group_id);");
  link.Bind(1, repairSetId).Bind(2, groupId);
  link.Run();
  SqliteStatement linkChunk = connection.Prepare(
      "INSERT OR REPLACE INTO RepairSetChunk (repair_set_id, chunk_hash, group_id, member_index) "
      "VALUES ($set_id, $chunk_hash, $group_id, $member_index);");
  for (const RdpRepairPlanMember& member : members) {
    ThrowIfCancellationRequested(stop);
    if (member.IsVirtualZero || !member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) {
      continue;
    }
    linkChunk.Bind(1, repairSetId);
    linkChunk.BindBlob(2, RepairDbHashCodec::HexToBlob(*member.ChunkHash, "ChunkHash"));
    linkChunk.Bind(3, groupId).Bind(4, member.MemberIndex);
    linkChunk.Run();
  }
}

}  // namespace

std::int64_t RepairDb::InsertRdpRepairSetBuilding(const RepairSnapshotRef& snapshot,
                                                  std::string_view sourceFingerprint,
                                                  std::int64_t sourceChunkCount,
                                                  std::int64_t sourceTotalBytes,
                                                  std::int64_t sourceCasPhysicalBytes,
                                                  std::int64_t utcTicks, std::stop_token stop) {
  const auto fingerprint = RepairDbHashCodec::HexToBlob(sourceFingerprint, "sourceFingerprint");
  const std::string time = ToDbTime(utcTicks);
  SqliteConnection connection = Open(stop);
  SqliteStatement insert = connection.Prepare(
      "INSERT INTO RepairSet (source_snapshot_id, space, source_fingerprint, source_chunk_count, "
      "source_total_bytes, source_cas_physical_bytes, repair_shard_bytes, padding_bytes, "
      "segment_padding_bytes, group_count, data_shard_count, parity_shard_count, "
      "virtual_zero_count, source_verified_at, source_state, strategy_id, algorithm_id, "
      "algorithm_version, status, created_at, completed_at) VALUES ($snapshot, $space, "
      "$fingerprint, $chunk_count, $source_bytes, $source_cas_bytes, 0, 0, 0, 0, 0, 0, 0, "
      "$verified_at, $source_state, $strategy, $algorithm, $version, $status, $created_at, "
      "NULL);");
  insert.Bind(1, snapshot.SnapshotId).Bind(2, snapshot.Space).BindBlob(3, fingerprint);
  insert.Bind(4, sourceChunkCount).Bind(5, sourceTotalBytes).Bind(6, sourceCasPhysicalBytes);
  insert.Bind(7, time).Bind(8, "clean").Bind(9, "snapshot_local_repair_v1");
  insert.Bind(10, "snapshot_local_rdp_repair_v1").Bind(11, 1).Bind(12, "building").Bind(13, time);
  ThrowIfCancellationRequested(stop);
  CrashPoint::BeforeDurableStep();
  insert.Run();
  return connection.LastInsertRowId();
}

std::int64_t RepairDb::InsertRdpGroupComplete(const RdpRepairPlanGroup& group,
                                              std::span<const RepairPreparedShard> shards,
                                              std::int64_t utcTicks, std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  SqliteTransaction transaction(connection);
  const std::int64_t groupId = InsertGroupInTransaction(connection, group, shards, utcTicks, stop);
  CommitRepairDbWrite(transaction);
  return groupId;
}

void RepairDb::LinkRepairSetGroupWithChunks(std::int64_t repairSetId, std::int64_t groupId,
                                            std::span<const RdpRepairPlanMember> members,
                                            std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  SqliteTransaction transaction(connection);
  LinkGroupInTransaction(connection, repairSetId, groupId, members, stop);
  CommitRepairDbWrite(transaction);
}

std::vector<std::int64_t> RepairDb::WriteRdpGroupBatch(
    SqliteConnection& connection, std::int64_t repairSetId,
    std::span<const RepairGroupBatchEntry> entries, std::int64_t utcTicks, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  std::vector<std::int64_t> inserted;
  SqliteTransaction transaction(connection);
  for (const RepairGroupBatchEntry& entry : entries) {
    std::int64_t groupId = 0;
    if (entry.ExistingGroupId) {
      groupId = *entry.ExistingGroupId;
    } else {
      groupId = InsertGroupInTransaction(connection, *entry.Group, entry.Shards, utcTicks, stop);
      inserted.push_back(groupId);
    }
    LinkGroupInTransaction(connection, repairSetId, groupId, entry.Group->Members, stop);
  }
  CommitRepairDbWrite(transaction);
  return inserted;
}

void RepairDb::CompleteRdpRepairSet(std::int64_t repairSetId, const RdpRepairPlan& plan,
                                    std::int64_t utcTicks, std::stop_token stop) {
  SqliteConnection connection = Open(stop);
  SqliteTransaction transaction(connection);
  SqliteStatement update = connection.Prepare(
      "UPDATE RepairSet SET repair_shard_bytes = $repair_bytes, padding_bytes = $padding, "
      "segment_padding_bytes = $segment_padding, group_count = $group_count, "
      "data_shard_count = $data_shards, parity_shard_count = $parity_shards, "
      "virtual_zero_count = $virtual_zero, status = $status, completed_at = $completed_at "
      "WHERE id = $id;");
  update.Bind(1, plan.RepairShardBytes).Bind(2, plan.PaddingBytes);
  update.Bind(3, plan.SegmentPaddingBytes).Bind(4, plan.GroupCount).Bind(5, plan.DataShardCount);
  update.Bind(6, plan.ParityShardCount).Bind(7, plan.VirtualZeroCount).Bind(8, "complete");
  update.Bind(9, ToDbTime(utcTicks)).Bind(10, repairSetId);
  ThrowIfCancellationRequested(stop);
  update.Run();
  RequireOneRowChanged(connection, "RepairSet", repairSetId);
  CommitRepairDbWrite(transaction);
}

RepairDb::DeleteResult RepairDb::DeleteRepairSetsAndGroupsAtomic(
    std::span<const std::int64_t> repairSetIds, std::span<const std::int64_t> groupIds,
    bool normalize, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  SqliteConnection connection = Open(stop);
  SqliteTransaction transaction(connection);
  DeleteResult result;
  result.DeletedSets = DeleteEach(connection, "DELETE FROM RepairSet WHERE id = $id;",
                                  DistinctAscending(repairSetIds));
  result.DeletedGroups = DeleteEach(connection, "DELETE FROM RepairGroup WHERE id = $id;",
                                    DistinctAscending(groupIds));
  if (normalize) result.Normalized = NormalizeEmptyRepairMetadataInTransaction(connection);
  CommitRepairDbWrite(transaction);
  return result;
}

RepairDb::DeleteResult RepairDb::DeleteRepairPrepareArtifactsAtomic(
    std::int64_t repairSetId, std::span<const std::int64_t> groupIds) {
  const std::int64_t sets[] = {repairSetId};
  return DeleteRepairSetsAndGroupsAtomic(sets, groupIds, true);
}

bool RepairDb::NormalizeEmptyRepairMetadataInTransaction(SqliteConnection& connection) {
  if (connection.QueryInt64("SELECT 1 FROM RepairSet LIMIT 1;")) return false;
  connection.Execute(
      "DELETE FROM RepairRunLog; DELETE FROM RepairSetChunk; DELETE FROM RepairSetGroup; "
      "DELETE FROM RepairShard; DELETE FROM RepairGroupMember; DELETE FROM RepairGroup; "
      "DELETE FROM RepairSet; DELETE FROM sqlite_sequence WHERE name IN ('RepairSet', "
      "'RepairGroup', 'RepairGroupMember', 'RepairShard', 'RepairRunLog');");
  return true;
}

void RepairDb::InsertRunLogsAtomic(std::span<const RepairRunLogEntry> entries,
                                   std::stop_token stop) {
  if (entries.empty()) return;
  ThrowIfCancellationRequested(stop);
  SqliteConnection connection = Open(stop);
  SqliteTransaction transaction(connection);
  SqliteStatement insert = connection.Prepare(
      "INSERT INTO RepairRunLog (repair_set_id, source_snapshot_id, source_chunk_hash, "
      "source_chunk_length, old_state, status, reason, repaired_at) VALUES ($set_id, $snapshot, "
      "$chunk_hash, $chunk_length, $old_state, $status, $reason, $repaired_at);");
  for (const RepairRunLogEntry& entry : entries) {
    insert.Bind(1, entry.RepairSetId).Bind(2, entry.SourceSnapshotId);
    insert.BindBlob(3, RepairDbHashCodec::HexToBlob(entry.SourceChunkHash, "SourceChunkHash"));
    insert.Bind(4, entry.SourceChunkLength).Bind(5, entry.OldState).Bind(6, entry.Status);
    if (!entry.Reason || AsciiText::IsBlank(*entry.Reason)) {
      insert.BindNull(7);
    } else {
      insert.Bind(7, *entry.Reason);
    }
    insert.Bind(8, ToDbTime(entry.RepairedAt));
    insert.Run();
  }
  CommitRepairDbWrite(transaction);
}

}  // namespace kovra
