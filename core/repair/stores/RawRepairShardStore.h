#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/ChunkFileLayout.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/repair/stores/RepairShardStagedDelete.h"

namespace kovra {

// The parity shards of every repair group, each stored once under the BLAKE3 hash of its bytes
// (64 upper-case hexadecimal digits) at R/store/repair/shards/<h[0:2]>/<h[2:4]>/<h>.kshard, with
// no header and no compression. Identical shards of different groups are one file.
//
// Durability: a shard is written to "<path>.tmp_<guid>", flushed, and moved to its name without
// replacing; only an existing file at the name counts as "already stored". The new name is flushed
// before StoreShard returns, so repair.db may refer to it at once. A batch of shards takes the
// same steps with one file-system flush for all its data and one for all its names: StageShard
// each, then PublishStagedShards; only after that may repair.db refer to them.
//
// Deletion is two-phase: StageDeleteShard moves a file into a staging folder chosen by the caller
// below the repository (ArgumentError otherwise); the caller then either restores it
// (RestoreStagedShard) or deletes it (PurgeStagedShard).
//
// Shard folders, staging folders and files are reached without following links and opened
// without blocking, and every move and removal is made from their folders' descriptors: a link
// or special file there is InvalidDataError naming its path, never written through.
//
// A shard hash becomes a path only when it is 64 hexadecimal digits. Thread-safe: storing,
// staging and restoring one hash hold the process-wide writer lock of that name
// (ZstdCasChunkStore::WriterLockFor); across processes the move that never replaces makes a
// second writer harmless.
class RawRepairShardStore {
 public:
  struct StoreResult {
    std::string ShardHash;
    std::int64_t ShardLength = 0;
    bool Created = false;  // this call wrote the file

    bool operator==(const StoreResult&) const = default;
  };

  // A shard of a batch between StageShard and PublishStagedShards.
  struct StagedShard {
    std::string ShardHash;
    std::int64_t ShardLength = 0;
    std::string Path;           // the final name
    std::string TemporaryPath;  // the unflushed file; empty once published or when stored before
    bool Created = false;       // PublishStagedShards gave the file its name
  };

  // ArgumentError "Workspace root must not be null or empty." ("workspaceRoot") for a blank root.
  explicit RawRepairShardStore(std::string_view workspaceRoot);

  // Stores the shard unless a file with its hash exists (then Created is false and ShardLength is
  // that file's length). OperationCanceledError before any work when `stop` is requested; a
  // write or flush failure removes the temporary file and propagates.
  StoreResult StoreShard(std::span<const std::uint8_t> shard, std::stop_token stop = {});
  // The first half of a batched store: writes the shard to its temporary file without flushing
  // it (no temporary file when a file with its hash exists). OperationCanceledError before any
  // work when `stop` is requested; a write failure removes the temporary file and propagates.
  StagedShard StageShard(std::span<const std::uint8_t> shard, std::stop_token stop = {});
  // The second half: one flush of the file system for every staged file, the moves to their
  // names without replacing (Created set on each that got its name; a name that exists already
  // keeps its file and the temporary is removed), then one more flush so the names and the new
  // folders survive a crash. On failure every temporary file still present is removed; entries
  // already moved keep Created, so the caller can take them back. Not cancelable: a half-named
  // batch would only have to be undone.
  void PublishStagedShards(std::span<StagedShard> staged) const;
  // Removes the temporary files of shards that will not be published; never fails.
  void DiscardStagedShards(std::span<const StagedShard> staged) const noexcept;
  // The whole shard file. ArgumentError "Repair shard hash must not be null or whitespace."
  // ("shardHash") for a blank hash, "Invalid repair shard hash." for a malformed one;
  // FileNotFoundError for a missing file.
  std::vector<std::uint8_t> LoadShard(std::string_view shardHash, std::stop_token stop = {}) const;
  // False for a blank or malformed hash and for a missing file; never throws for those.
  bool ShardExists(std::string_view shardHash) const;
  // The shard file's length; errors as LoadShard's.
  std::int64_t GetShardLength(std::string_view shardHash) const;

  // Moves the shard file to <stagingRoot>/<h[0:2]>/<h>.<guid>.kshard. Nothing when the hash is
  // blank or malformed or no file exists. ArgumentError "Staging root must not be null or
  // whitespace." ("stagingRoot").
  std::optional<RepairShardStagedDelete> StageDeleteShard(std::string_view shardHash,
                                                          std::string_view stagingRoot);
  // Moves a staged file back; when the same shard was stored again meanwhile the staged copy is
  // deleted instead. A staged file that is gone is no error.
  void RestoreStagedShard(const RepairShardStagedDelete& staged);
  // Deletes the staged file; never fails.
  void PurgeStagedShard(const RepairShardStagedDelete& staged) noexcept;
  // The hashes of every "*.kshard" file below the shard folder whose name is a well-formed hash,
  // sorted ascending ignoring case; temporary files are not listed. Empty without the folder;
  // IoError for an unreadable folder.
  std::vector<std::string> ListShardHashes() const;
  // <shard root>/<h[0:2]>/<h[2:4]>/<h>.kshard; nothing for a hash that is not 64 hexadecimal
  // digits.
  std::optional<std::string> TryGetShardPath(std::string_view shardHash) const;

 private:
  std::string PathOf(std::string_view shardHash) const;
  // Writes `shard` to a new temporary file beside `path`, creating the missing folders (appended
  // to `createdFolders`), flushed only when `flush`; removes it on failure.
  std::string WriteTemporary(const std::string& path, std::span<const std::uint8_t> shard,
                             bool flush, std::vector<std::string>& createdFolders);
  // Moves the temporary file to `path` unless a file is there; then removes the temporary and
  // returns false. Removes the temporary on failure too. The temporary file was created in the
  // shard's folder reached without links (WriteTemporary); the move is made from that folder's
  // descriptor, so it stays there.
  bool MoveIntoPlace(const std::string& temporaryPath, const std::string& path) const;
  // Whether anything stands at `path` (without following a link there).
  bool FileExists(const std::string& path) const;
  // The length of the shard file at `path`, opened as LoadShard opens it.
  std::int64_t LengthOf(const std::string& path) const;

  std::string workspaceRoot_;
  // R itself: shard folders and files are reached from it without following links.
  ConfinedStore repository_;
  ChunkFileLayout layout_;
};

}  // namespace kovra
