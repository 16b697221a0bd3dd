#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

class SqliteConnection;

// Read-only queries of the collection on one manifest database. Each opens its own read-only
// connection (busy timeout 5000 ms, query_only), checks that snapshots, trees and content_chunks
// exist, and closes it before returning. Stateless; any thread.
// Failures: ArgumentError "manifestDbPath is required." ("manifestDbPath"); InvalidOperationError
// for the missing tables; SqliteError; OperationCanceledError.
class GcManifestReader {
 public:
  struct TombstoneStats {
    std::int64_t Count = 0;
    std::int64_t MinSeq = 0;
    std::int64_t MaxSeq = 0;

    bool operator==(const TombstoneStats&) const = default;
  };

  // The file's length; 0 when it cannot be read.
  static std::int64_t GetManifestDbBytesBestEffort(const std::string& manifestDbPath);
  // Seqs of complete snapshots (status 1) with a non-empty root tree hash, ascending.
  static std::vector<std::int64_t> ReadFinalizedSnapshotSeqs(const std::string& manifestDbPath,
                                                             std::stop_token stop);
  // Count, smallest and largest seq of deleted snapshots with a root tree hash: the
  // snapshot_tombstones rows, or status-2 snapshot rows of databases without that table.
  static TombstoneStats ReadTombstonedSnapshotStats(const std::string& manifestDbPath,
                                                    std::stop_token stop);

  // The snapshot folders `<snapshotsRoot>/<space>/<id>` that no row of `snapshots` (whatever its
  // status) or `snapshot_tombstones` describes, as full paths.
  static std::vector<std::string> ListSnapshotFoldersWithoutRow(const std::string& manifestDbPath,
                                                                const std::string& snapshotsRoot,
                                                                std::stop_token stop);
  static void SetReadOnlyPragmas(SqliteConnection& connection);
  static void EnsureRequiredTablesExist(SqliteConnection& connection);
};

}  // namespace kovra
