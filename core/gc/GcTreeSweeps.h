#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace kovra {

class GcReachableIdSet;
class GcSpillRun;
class IGcManifestSource;
class SqliteConnection;

// The two tree sweeps of a collection, after the reachable tree hashes were spilled. The manifest
// sweep loads them into an indexed temporary table of its own connection and counts (and with
// `remove` deletes, in one statement) the rows of `trees` not among them; the tree-store sweep
// checks every R/store/trees/**/<hash>.ktree.zst against its bucket's reachable set (at most 32
// sets cached) and removes unreachable files with their emptied folders. Hashes compare exactly.
// Caller's thread. Failures: SqliteError and spill-file errors of the manifest sweep; listing and
// bucket-reading errors of the tree-store sweep (single deletions are best effort);
// OperationCanceledError.
class GcTreeSweeps {
 public:
  struct ManifestTreeSweepResult {
    std::int64_t GarbageRows = 0;
    std::int64_t DeletedRows = 0;

    bool operator==(const ManifestTreeSweepResult&) const = default;
  };
  struct TreeStoreSweepResult {
    std::int64_t GarbageFiles = 0;
    std::int64_t DeletedFiles = 0;

    bool operator==(const TreeStoreSweepResult&) const = default;
  };

  static constexpr std::size_t kMaxCachedBuckets = 32;

  static ManifestTreeSweepResult SweepManifestTreeGarbage(const std::string& workspaceRoot,
                                                          const GcSpillRun& run, bool remove,
                                                          IGcManifestSource& manifests,
                                                          std::stop_token stop);
  static ManifestTreeSweepResult SweepManifestTreeGarbageInManifest(
      const std::string& manifestPath, const GcSpillRun& run, bool remove, std::stop_token stop);
  static void LoadReachableTreeTempTable(SqliteConnection& connection, const GcSpillRun& run,
                                         std::stop_token stop);
  static bool HasTable(SqliteConnection& connection, std::string_view table);

  static TreeStoreSweepResult SweepTreeStoreGarbage(const std::string& workspaceRoot,
                                                    const GcSpillRun& run, bool remove,
                                                    std::stop_token stop);
  static void LoadReachableTreeBucket(const GcSpillRun& run, std::uint32_t bucket,
                                      GcReachableIdSet& set, std::stop_token stop);
  // The hash of a tree file's name: the name without the tree files' ending (matched ignoring
  // case, at least 4 characters before it), in its own case; false otherwise.
  static bool TryGetTreeHashFromTreeStorePath(std::string_view path, std::string& hash);
};

}  // namespace kovra
