/*
 * Rewrites the space name, and where possible the fingerprint, of each repair set that belongs to
 * a renamed space. Apply first collects the sets, then rebuilds the recorded source of each from
 * its chunk and member rows and computes the fingerprint under the old name. A match proves that
 * the rows still describe what was fingerprinted, so the same source can be fingerprinted under
 * the new name. All updates share one transaction.
 */
#include "core/repair/database/RepairSpaceRename.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "core/repair/codec/RepairSourceChunkSet.h"
#include "core/repair/codec/RepairSourceFingerprint.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairDbHashCodec.h"

namespace kovra {
namespace {

struct StoredSet {
  std::int64_t Id = 0;
  std::string SnapshotId;
  std::string Fingerprint;
};

// The chunks a set records, with the raw lengths of their group slots, as the source they were
// planned from: ascending ordinal order of the chunk id.
RepairSourceChunkSet RecordedSource(SqliteConnection& connection, const StoredSet& set,
                                    std::string_view space) {
  // The inner join drops a chunk whose group slot has no member row. The rebuilt source then lacks
  // that chunk, which shows up in Apply as a fingerprint that does not match.
  auto query = connection.Prepare(
      "SELECT c.chunk_hash, m.source_length FROM RepairSetChunk c JOIN RepairGroupMember m "
      "ON m.group_id = c.group_id AND m.member_index = c.member_index "
      "WHERE c.repair_set_id = $set;");
  query.Bind(1, set.Id);
  RepairSourceChunkSet source;
  source.Snapshot = RepairSnapshotRef{0, std::string(space), set.SnapshotId};
  while (query.Step()) {
    RepairSourceChunk chunk;
    chunk.SourceChunkHash = RepairDbHashCodec::BlobToHex(query, 0);
    chunk.SourceChunkLength = static_cast<std::int32_t>(query.GetInt64(1));
    source.SourceTotalBytes += chunk.SourceChunkLength;
    source.Chunks.push_back(std::move(chunk));
  }
  // The query sets no order, so the order is made here, before the fingerprint is computed.
  std::sort(source.Chunks.begin(), source.Chunks.end(),
            [](const RepairSourceChunk& a, const RepairSourceChunk& b) {
              return a.SourceChunkHash < b.SourceChunkHash;
            });
  return source;
}

}  // namespace

void RepairSpaceRename::RequireRenamable(std::string_view workspaceRoot) {
  // Opening the database is the whole check: the object is discarded, and an exception from it
  // stops the rename.
  if (RepairDb::Exists(workspaceRoot)) {
    RepairDb(workspaceRoot, RepairDbOpenMode::ExistingReadWrite);
  }
}

void RepairSpaceRename::Apply(std::string_view workspaceRoot, std::string_view oldName,
                              std::string_view newName, std::stop_token stop) {
  if (!RepairDb::Exists(workspaceRoot)) return;
  const RepairDb db(workspaceRoot, RepairDbOpenMode::ExistingReadWrite);
  SqliteConnection connection = db.Open(stop);
  SqliteTransaction transaction(connection);
  // All sets are read before the first update, because the updates change the space column that
  // this query filters on.
  std::vector<StoredSet> sets;
  {
    auto query = connection.Prepare(
        "SELECT id, source_snapshot_id, source_fingerprint FROM RepairSet WHERE space = $old "
        "ORDER BY id;");
    query.Bind(1, oldName);
    while (query.Step()) {
      sets.push_back(
          {query.GetInt64(0), query.GetText(1), RepairDbHashCodec::BlobToHex(query, 2)});
    }
  }
  auto update = connection.Prepare(
      "UPDATE RepairSet SET space = $new, source_fingerprint = $fingerprint WHERE id = $id;");
  for (const StoredSet& set : sets) {
    RepairSourceChunkSet source = RecordedSource(connection, set, oldName);
    std::string fingerprint = set.Fingerprint;
    // Both sides are hexadecimal text here. On a mismatch only the space changes and the old
    // fingerprint is written back.
    if (RepairSourceFingerprint::Compute(source) == set.Fingerprint) {
      source.Snapshot.Space = std::string(newName);
      fingerprint = RepairSourceFingerprint::Compute(source);
    }
    update.Bind(1, newName)
        .BindBlob(2, RepairDbHashCodec::HexToBlob(fingerprint, "fingerprint"))
        .Bind(3, set.Id);
    update.Run();
    // SQLite refuses new bindings on a statement that has run and was not reset.
    update.Reset();
  }
  transaction.Commit();
}

}  // namespace kovra
