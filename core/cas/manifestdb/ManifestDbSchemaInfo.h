#pragma once

#include <string>

namespace kovra {

// Which optional tables and columns a manifest database has, found once by the reader's schema
// probe; each flag is true when the named table has the named column (a missing table has none).
// The first six describe the per-file tables of the older layout. An immutable value.
struct ManifestDbSchemaInfo {
  bool FilesHasPathKey = false;             // files.path_key
  bool FilesHasFileId = false;              // files.file_id
  bool FileChunksHasPathKey = false;        // file_chunks.path_key
  bool FileChunksHasFileId = false;         // file_chunks.file_id
  bool DirsHasPathKey = false;              // dirs.path_key
  bool SymlinksHasPathKey = false;          // symlinks.path_key
  bool SnapshotsHasIsWindows = false;       // snapshots.is_windows
  bool SnapshotsHasCaseSensitive = false;   // snapshots.case_sensitive
  bool SnapshotsHasStatus = false;          // snapshots.status
  bool SnapshotsHasVersion = false;         // snapshots.version
  bool SnapshotsHasSnapshotRootRel = false; // snapshots.snapshot_root_rel
  bool SnapshotsHasCreatedUtcTicks = false; // snapshots.created_utc_ticks
  bool SnapshotsHasRootTreeHash = false;    // snapshots.root_tree_hash
  bool SnapshotsHasFileCount = false;       // snapshots.file_count
  bool SnapshotsHasDirCount = false;        // snapshots.dir_count
  bool SnapshotsHasSymlinkCount = false;    // snapshots.symlink_count
  bool SnapshotsHasTotalBytes = false;      // snapshots.total_bytes
  bool TreesHasEntryCount = false;          // trees.entry_count
  bool TreesHasPayload = false;             // trees.payload
  bool ContentsHasBytes = false;            // contents.bytes
  bool ContentChunksHasChunkId = false;     // content_chunks.chunk_id
  bool ContentChunksHasChunkLen = false;    // content_chunks.chunk_len

  bool operator==(const ManifestDbSchemaInfo&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
