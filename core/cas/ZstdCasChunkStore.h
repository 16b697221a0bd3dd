#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cas/IChunkStore.h"
#include "core/cas/IChunkStoreIncrementalReader.h"

namespace kovra {

// Every distinct chunk once, as `<root>/<id[0:2]>/<id[2:4]>/<id>.zst`: one zstd frame of the raw
// bytes, named by the BLAKE3 hash of the raw bytes (64 upper-case hexadecimal digits).
//
// Durability. A chunk file exists under its name only after its data was flushed to the disk.
// With a flush group of 1 every StoreChunk flushes its own file (fdatasync) and renames it before
// it returns. With a larger group StoreChunk only stages the chunk in a temporary file beside its
// target: once `flushGroupSize` chunks are staged, the call that staged the last one flushes them
// all with one syncfs(2) and renames them, and PublishPending does the same for whatever is left.
// In both modes the names are durable only after SyncNewDirectories. Whoever commits a manifest
// that refers to chunks stored here must first call PublishPending, then SyncNewDirectories.
// Staged chunks that are never published are deleted by DiscardPending and by the destructor.
// Renames never replace: only EEXIST counts as "stored by someone else"; any other failure is an
// error, and after a failed publish every later StoreChunk and PublishPending fails too, so a
// snapshot can never be committed over a chunk that is not on disk.
//
// Thread-safe: any number of threads store, repair and load at once. Writers of one id are
// serialised by a lock stripe shared by every store in the process; a staged chunk counts as
// stored for this instance (a second StoreChunk reports Created = false, LoadChunk reads the
// staged file). Other instances and processes see a chunk once it is published.
// Ids given to RepairChunk, LoadChunk and AppendChunkToHasher become paths only when they are
// hexadecimal text; others are ArgumentError "Invalid chunk id.".
class ZstdCasChunkStore : public IChunkStore, public IChunkStoreIncrementalReader {
 public:
  static constexpr std::size_t kMaxChunkSize = 8388608;
  // The group size the save engine uses.
  static constexpr std::size_t kSaveFlushGroupSize = 256;

  // ArgumentNullError ("rootDirectory") for a blank root; ArgumentOutOfRangeError
  // "compressionLevel must be >= 0." for a negative level (0 is zstd's default level). Creates
  // nothing on disk.
  ZstdCasChunkStore(std::string rootDirectory, int compressionLevel,
                    std::size_t flushGroupSize = 1);
  // Discards staged chunks that were never published (see DiscardPending); never throws.
  ~ZstdCasChunkStore() override;
  ZstdCasChunkStore(const ZstdCasChunkStore&) = delete;
  ZstdCasChunkStore& operator=(const ZstdCasChunkStore&) = delete;

  // Stores `bytes` unless the chunk is present (or staged here). OperationCanceledError before
  // any work when `stop` is requested; IoError (or a subclass) for file-system failures, after
  // removing the temporary file.
  StoreResult StoreChunk(std::span<const std::uint8_t> bytes, std::stop_token stop = {}) override;
  // ArgumentError "Chunk id must not be null or whitespace." ("chunkId") for a blank id;
  // InvalidOperationError "RepairChunkAsync: chunkId mismatch. expected=<id>, computed=<id>"
  // when `bytes` hash to another id (case-sensitive). Writes, flushes and renames over the old
  // file, then flushes its folder, before returning.
  void RepairChunk(std::string_view chunkId, std::span<const std::uint8_t> bytes,
                   std::stop_token stop = {}) override;
  // The chunk's raw bytes, checked against its id. FileNotFoundError for a missing chunk;
  // InvalidDataError "Chunk <id> is damaged: ..." for a file that is not one zstd frame of at
  // most 8,388,608 bytes (sizes in the file are never trusted) or whose bytes hash to another id.
  std::vector<std::uint8_t> LoadChunk(std::string_view chunkId,
                                      std::stop_token stop = {}) const override;
  void AppendChunkToHasher(std::string_view chunkId, IIncrementalHasher& hasher,
                           std::stop_token stop = {}) const override;

  // Flushes and renames every chunk staged so far, and waits for publishes other threads have
  // under way. Throws the failure of any publish since the store was created.
  void PublishPending();
  // fsync(2) of every folder that received a new name (file or folder) since the last call.
  void SyncNewDirectories();
  // Deletes the temporary files of staged chunks that are not being published yet.
  void DiscardPending() noexcept;
  // Chunks staged and not yet published.
  std::size_t PendingCount() const;

  // The chunk file's path: `<root>/<id[0:2]>/<id[2:4]>/<id>.zst`, or `<root>/<id>.zst` for ids
  // under 4 characters. ArgumentError as described above.
  std::string GetChunkPath(std::string_view chunkId) const;
  const std::string& Root() const noexcept { return root_; }

 private:
  struct Staged {
    std::string ChunkId;
    std::string TempPath;
    std::string FinalPath;
  };

  // Writes `frame` to a new temporary file beside `finalPath`, creating missing folders, and
  // flushes it when asked. Returns the temporary path; removes it on failure.
  std::string WriteTemp(const std::string& finalPath, std::span<const std::uint8_t> frame,
                        bool flush);
  void PublishGroup(std::vector<Staged> group);
  void NoteNewNames(const std::string& folder, const std::vector<std::string>& createdFolders);
  void ThrowIfPublishFailedLocked() const;

  std::string root_;
  int compressionLevel_;
  std::size_t flushGroupSize_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable publishDone_;
  std::unordered_map<std::string, std::string> pending_;  // staged id -> temporary path
  std::vector<Staged> group_;                             // staged, not yet being published
  std::size_t publishing_ = 0;                            // groups being published now
  std::set<std::string> newNameFolders_;
  std::optional<std::string> publishFailure_;
};

}  // namespace kovra
