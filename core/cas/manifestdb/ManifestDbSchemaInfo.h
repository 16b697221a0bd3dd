#pragma once

#include <string>

namespace kovra {

// Which optional tables and columns a manifest database has, found once by the reader's schema
// probe; each flag is true when the named table has the named column (a missing table has none).
// The first six describe the per-file tables of the older layout. An immutable value.
struct ManifestDbSchemaInfo {
  bool filesHasPathKey = false;             // files.path_key
  bool filesHasFileId = false;              // files.file_id
  bool fileChunksHasPathKey = false;        // file_chunks.path_key
  bool fileChunksHasFileId = false;         // file_chunks.file_id
  bool dirsHasPathKey = false;              // dirs.path_key
  bool symlinksHasPathKey = false;          // symlinks.path_key
  bool snapshotsHasIsWindows = false;       // snapshots.is_windows
  bool snapshotsHasCaseSensitive = false;   // snapshots.case_sensitive
  bool snapshotsHasStatus = false;          // snapshots.status
  bool snapshotsHasVersion = false;         // snapshots.version
  bool snapshotsHasSnapshotRootRel = false; // snapshots.snapshot_root_rel
  bool snapshotsHasCreatedUtcTicks = false; // snapshots.created_utc_ticks
  bool snapshotsHasRootTreeHash = false;    // snapshots.root_tree_hash
  bool snapshotsHasFileCount = false;       // snapshots.file_count
  bool snapshotsHasDirCount = false;        // snapshots.dir_count
  bool snapshotsHasSymlinkCount = false;    // snapshots.symlink_count
  bool snapshotsHasTotalBytes = false;      // snapshots.total_bytes
  bool treesHasEntryCount = false;          // trees.entry_count
  bool treesHasPayload = false;             // trees.payload
  bool contentsHasBytes = false;            // contents.bytes
  bool contentChunksHasChunkId = false;     // content_chunks.chunk_id
  bool contentChunksHasChunkLen = false;    // content_chunks.chunk_len

  bool operator==(const ManifestDbSchemaInfo&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
