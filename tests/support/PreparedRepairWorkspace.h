#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/SnapshotWorkspace.h"

namespace kovra::test {

// A workspace saved by the real `kovra save` with one chunk per file and repair data prepared
// for that snapshot: twelve files and the ignore file init writes make one group of ten members
// and one of three (its fourth slot a virtual zero).
class PreparedRepairWorkspace {
 public:
  PreparedRepairWorkspace();

  const SnapshotWorkspace& Workspace() const { return workspace_; }
  std::string Root() const { return workspace_.Root().string(); }
  const std::string& SnapshotId() const { return snapshotId_; }

  std::filesystem::path ChunkFile(const std::string& chunkId) const;
  std::filesystem::path ShardFile(const std::string& shardHash) const;
  // The chunk ids of each group's real members, groups by ascending id (the ten first).
  std::vector<std::vector<std::string>> GroupChunks() const;
  // The shard hashes of each group, groups by ascending id, P first.
  std::vector<std::vector<std::string>> GroupShards() const;
  // Changes one byte in the middle of the chunk file, keeping its length.
  void Corrupt(const std::string& chunkId) const;
  // The upper-case BLAKE3 of the file's bytes after `zstd -dc`.
  static std::string DecompressedHash(const std::filesystem::path& file);

 private:
  SnapshotWorkspace workspace_;
  std::string snapshotId_;
};

}  // namespace kovra::test
