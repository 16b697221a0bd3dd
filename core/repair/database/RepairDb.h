#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/repair/codec/RdpRepairPlan.h"
#include "core/repair/codec/RdpRepairPlanGroup.h"
#include "core/repair/codec/RdpRepairPlanMember.h"
#include "core/repair/codec/RepairPreparedShard.h"
#include "core/repair/codec/RepairSnapshotRef.h"
#include "core/repair/database/RepairDbOpenMode.h"
#include "core/repair/database/RepairGroupBatchEntry.h"
#include "core/repair/database/RepairGroupMemberRow.h"
#include "core/repair/database/RepairGroupRdpRow.h"
#include "core/repair/database/RepairRunLogEntry.h"
#include "core/repair/database/RepairSetChunkRow.h"
#include "core/repair/database/RepairSetGroupRow.h"
#include "core/repair/database/RepairSetRow.h"
#include "core/repair/database/RepairSetSummary.h"
#include "core/repair/database/RepairShardRow.h"

namespace kovra {

class SqliteTransaction;

// The access object of one repository's repair.db (R/store/repair/repair.db). It keeps no
// connection: every operation opens its own (foreign keys on, 5000 ms busy timeout), and closes
// it before returning, on success and on failure; only WriteRdpGroupBatch runs on the caller's.
// Reads run one SELECT without a transaction; every write of several statements runs in one
// immediate transaction that rolls back on any failure, so a failed write leaves nothing of
// itself. Hashes are bound as BLOBs through RepairDbHashCodec and read back as upper-case
// hexadecimal; times are UTC round-trip text ("yyyy-MM-ddTHH:mm:ss.fffffffZ"). Every value is
// bound as a parameter.
//
// One operation at a time per object; the repository lock keeps other processes' writers out.
// Cancellation is observed when opening and, in reads, before each row; SqliteError propagates
// unchanged.
class RepairDb {
 public:
  struct DeleteResult {
    std::int64_t DeletedSets = 0;
    std::int64_t DeletedGroups = 0;
    bool Normalized = false;  // no set was left, so every repair table was emptied

    bool operator==(const DeleteResult&) const = default;
  };

  // ArgumentError "Workspace root must not be null or empty." ("workspaceRoot"). In the two
  // Existing modes the file must exist and be current (RepairDbSchema::RequireCurrentExisting);
  // CreateReadWrite touches nothing on disk here.
  RepairDb(std::string_view workspaceRoot, RepairDbOpenMode mode);

  static bool Exists(std::string_view workspaceRoot);
  const std::string& DbPath() const noexcept { return dbPath_; }
  // A new connection with this object's mode, foreign keys on.
  SqliteConnection Open(std::stop_token stop = {}) const;
  // The stored form of a time: UTC, seven fractional digits, "Z".
  static std::string ToDbTime(std::int64_t utcTicks);

  // --- Reads ---
  // The complete set of the snapshot with the highest id, whatever its fingerprint.
  std::optional<RepairSetRow> FindLatestCompleteRepairSet(std::string_view space,
                                                          std::string_view snapshotId,
                                                          std::stop_token stop = {}) const;
  // The complete set of the snapshot with this fingerprint and the current algorithm.
  std::optional<RepairSetRow> FindCompleteRepairSetByFingerprint(std::string_view space,
                                                                 std::string_view snapshotId,
                                                                 std::string_view sourceFingerprint,
                                                                 std::stop_token stop = {}) const;
  // Sets of every status; all spaces for a blank or absent space. Ordered by space, newest
  // snapshot id first, then id.
  std::vector<RepairSetSummary> ListRepairSetSummaries(std::optional<std::string_view> space,
                                                       std::stop_token stop = {}) const;
  std::vector<RepairGroupRdpRow> ListCompleteRdpGroups(std::stop_token stop = {}) const;
  std::optional<RepairGroupRdpRow> GetRdpGroupById(std::int64_t groupId,
                                                   std::stop_token stop = {}) const;
  std::vector<RepairSetGroupRow> ListRepairSetGroups(std::int64_t repairSetId,
                                                     std::stop_token stop = {}) const;
  std::vector<RepairGroupMemberRow> ListRdpGroupMembers(std::int64_t groupId,
                                                        std::stop_token stop = {}) const;
  std::vector<RepairShardRow> ListRepairShardsByGroup(std::int64_t groupId,
                                                      std::stop_token stop = {}) const;
  // Every shard row, ordered by group id and shard index.
  std::vector<RepairShardRow> ListAllRepairShards(std::stop_token stop = {}) const;
  std::vector<RepairSetChunkRow> ListRepairSetChunks(std::int64_t repairSetId,
                                                     std::stop_token stop = {}) const;
  std::optional<RepairSetChunkRow> FindRdpSetChunk(std::int64_t repairSetId,
                                                   std::string_view chunkHash,
                                                   std::stop_token stop = {}) const;
  std::vector<std::int64_t> ListAllRdpGroupIds(std::stop_token stop = {}) const;

  // --- Writes ---
  // A new set in state "building" with zero plan totals; returns its id.
  std::int64_t InsertRdpRepairSetBuilding(const RepairSnapshotRef& snapshot,
                                          std::string_view sourceFingerprint,
                                          std::int64_t sourceChunkCount,
                                          std::int64_t sourceTotalBytes,
                                          std::int64_t sourceCasPhysicalBytes,
                                          std::int64_t utcTicks, std::stop_token stop = {});
  // A group with its members and shards, turned "complete" in the same transaction; returns its
  // id. A group key stored before is SQLite's unique-constraint error and stores nothing.
  std::int64_t InsertRdpGroupComplete(const RdpRepairPlanGroup& group,
                                      std::span<const RepairPreparedShard> shards,
                                      std::int64_t utcTicks, std::stop_token stop = {});
  // Links the set to the group (once) and each real member's chunk to its slot in the group; a
  // chunk the set already links elsewhere is re-pointed here.
  void LinkRepairSetGroupWithChunks(std::int64_t repairSetId, std::int64_t groupId,
                                    std::span<const RdpRepairPlanMember> members,
                                    std::stop_token stop = {});
  // The batch form of the two calls above, on a connection the caller opened with Open and may
  // keep for further batches: in one immediate transaction inserts each new group and links every
  // group of `entries` to the set, in order. Returns the ids of the inserted groups, in order;
  // a failure rolls the whole batch back.
  std::vector<std::int64_t> WriteRdpGroupBatch(SqliteConnection& connection,
                                               std::int64_t repairSetId,
                                               std::span<const RepairGroupBatchEntry> entries,
                                               std::int64_t utcTicks, std::stop_token stop = {});
  // Sets the plan totals and turns the set "complete". InvalidOperationError when no set has the
  // id; SqliteError when it would be a second complete set of the same source.
  void CompleteRdpRepairSet(std::int64_t repairSetId, const RdpRepairPlan& plan,
                            std::int64_t utcTicks, std::stop_token stop = {});
  // Deletes the distinct set ids, then the distinct group ids, in ascending order (the cascades
  // take their rows), and with `normalize` empties every repair table when no set is left. The
  // deletions do not observe `stop` once the transaction has begun.
  DeleteResult DeleteRepairSetsAndGroupsAtomic(std::span<const std::int64_t> repairSetIds,
                                               std::span<const std::int64_t> groupIds,
                                               bool normalize, std::stop_token stop = {});
  // What a prepare that failed after inserting its set leaves behind, removed.
  DeleteResult DeleteRepairPrepareArtifactsAtomic(std::int64_t repairSetId,
                                                  std::span<const std::int64_t> groupIds);
  // On the caller's open transaction: when no set is left, deletes every row of every repair
  // table and resets their id counters. Returns whether it did.
  static bool NormalizeEmptyRepairMetadataInTransaction(SqliteConnection& connection);
  // One log row per entry, all or nothing; an empty list does not open the database.
  void InsertRunLogsAtomic(std::span<const RepairRunLogEntry> entries, std::stop_token stop = {});

 private:
  std::string dbPath_;
  SqliteConnection::Mode connectionMode_;
};

}  // namespace kovra
