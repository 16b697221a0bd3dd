#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/cas/ChunkRef.h"
#include "cas/manifestdb/ManifestReadFixture.h"

namespace kovra::test {

// A repository with real chunk files (zstd store), real manifest rows written by the snapshot
// writer and real file-metadata cache rows, built without the save command: each file is cut
// into fixed 64-byte chunks so that files sharing content share chunks.
class GcRepoFixture {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;  // path ("a" or "dir/a"), bytes

  std::string Workspace() const { return repo.Workspace(); }
  // Saves `files` as a complete snapshot and records them in the file-metadata cache; returns
  // its seq.
  std::int64_t Save(const std::string& id, const Files& files, const std::string& space = "main");
  // Moves the snapshot's row to snapshot_tombstones, as snapshot deletion does.
  void Delete(std::int64_t seq);
  // Every file of the snapshot rebuilt from its chunk files, by path.
  std::map<std::string, std::string> Extract(std::int64_t seq) const;
  // Chunk ids named by rows of filemeta.db.
  std::vector<std::string> CachedChunkIds() const;
  std::vector<std::string> ChunkFileIds() const;
  std::string CasRoot() const;

  ManifestReadFixture repo;

 private:
  std::vector<ChunkRef> StoreChunks(const std::string& bytes);
};

// "<relative path> <size> <BLAKE3 of the bytes>" of every file under `root` but the lock file
// and SQLite's "-shm" files and empty "-wal" files, sorted: a fingerprint of a folder's state.
std::vector<std::string> FolderChecksums(const std::string& root);
// The dump of every row of every table of a SQLite database, sorted.
std::vector<std::string> DatabaseRows(const std::string& path);

}  // namespace kovra::test
