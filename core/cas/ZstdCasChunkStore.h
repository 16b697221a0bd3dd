#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/cas/ChunkFileLayout.h"
#include "core/cas/IChunkStore.h"
#include "core/cas/IChunkStoreIncrementalReader.h"
#include "core/cas/MadeChunkFolders.h"
#include "core/common/ConcurrentBitFilter.h"
#include "core/common/fs/ConfinedStore.h"

namespace kovra {

// Every distinct chunk once, as `<root>/<id[0:2]>/<id[2:4]>/<id>.zst`: one zstd frame of the raw
// bytes, named by the BLAKE3 hash of the raw bytes (64 upper-case hexadecimal digits).
//
// Durability. A chunk file exists under its name only after its data was flushed to the disk.
// With a flush group of 1 every StoreChunk flushes its own file (fdatasync) and renames it before
// it returns. With a larger group the store commits in groups: StoreChunk only stages the chunk
// in a temporary file beside its target, and one flusher thread (started with the first staged
// chunk) takes every chunk staged since its last flush, flushes them all with one syncfs(2) and
// only then renames them. A flush starts once `flushGroupSize` chunks or kGroupBytes are staged,
// once the oldest staged chunk has waited `flushDelay`, or at once when PublishPending or a
// waiting StoreChunk asks; StoreChunk waits while kMaxStagedChunks or kMaxStagedBytes are staged
// and not yet taken, so neither the staged files nor the bookkeeping grow with the save.
// New names (renamed files, created folders) are durable only after SyncNewDirectories, one
// syncfs for all of them. Whoever commits a manifest that refers to chunks stored here must first
// call PublishPending, then SyncNewDirectories. Staged chunks that are never published are deleted
// by DiscardPending and by the destructor; a crash leaves them as ".tmp_" files, which no store
// ever takes for a chunk. Renames never replace: only EEXIST counts as "stored by someone else";
// any other failure is an error, and after a failed flush every later StoreChunk and
// PublishPending fails too, so a snapshot can never be committed over a chunk that is not on disk.
//
// Links and special files. Every fan-out folder and chunk file is reached from its parent's
// descriptor without following a link, and chunk files are opened without blocking: a link, FIFO
// or folder in the store is InvalidDataError naming its path, never written through or waited on.
// The store keeps the root and the fan-out folders it opened for its lifetime (one bounded cache
// shared by all its callers, see ConfinedStore), so a chunk's folder is found once per store, load
// or removal, and the existence test, the staging file and the rename of a store all work from it:
// a folder replaced by a link later is never followed, its writes still go to the folder that was
// opened (or fail, when that folder is gone).
//
// Thread-safe: any number of threads store, repair and load at once. Writers of one id are
// serialised by a lock stripe shared by every store in the process; a staged chunk counts as
// stored for this instance (a second StoreChunk reports Created = false, LoadChunk reads the
// staged file). Other instances and processes see a chunk once it is published. In a fan-out
// folder it made itself, a store looks for no chunk file it did not name: it is the one writer of
// its root (the repository lock keeps other processes out, and a save writes through one store).
// Ids given to RepairChunk, LoadChunk and AppendChunkToHasher become paths only when they are
// hexadecimal text; others are ArgumentError "Invalid chunk id.".
class ZstdCasChunkStore : public IChunkStore, public IChunkStoreIncrementalReader {
 public:
  static constexpr std::size_t kMaxChunkSize = 8388608;
  // The group size and delay the save engine uses: a save of many small files flushes a few
  // dozen times, a save of large files every kGroupBytes.
  static constexpr std::size_t kSaveFlushGroupSize = 8192;
  static constexpr std::chrono::milliseconds kSaveFlushDelay{1000};
  // Compressed bytes that start a flush.
  static constexpr std::size_t kGroupBytes = 64u << 20;
  // Staged and not yet taken by the flusher: StoreChunk waits beyond these.
  static constexpr std::size_t kMaxStagedChunks = 32768;
  static constexpr std::size_t kMaxStagedBytes = 256u << 20;
  // A flushed group is renamed in slices of this many files, on up to kRenameThreads threads.
  static constexpr std::size_t kRenameSlice = 1024;
  static constexpr std::size_t kRenameThreads = 4;

  // ArgumentNullError ("rootDirectory") for a blank root; ArgumentOutOfRangeError
  // "compressionLevel must be >= 0." for a negative level (0 is zstd's default level). Creates
  // nothing on disk.
  ZstdCasChunkStore(std::string rootDirectory, int compressionLevel,
                    std::size_t flushGroupSize = 1,
                    std::chrono::milliseconds flushDelay = kSaveFlushDelay);
  // Discards staged chunks that were never published (see DiscardPending) and stops the flusher;
  // never throws.
  ~ZstdCasChunkStore() override;
  ZstdCasChunkStore(const ZstdCasChunkStore&) = delete;
  ZstdCasChunkStore& operator=(const ZstdCasChunkStore&) = delete;

  // Stores `bytes` unless the chunk is present (or staged here). OperationCanceledError before
  // any work, or while waiting for room among the staged chunks, when `stop` is requested;
  // IoError (or a subclass) for file-system failures, after removing the temporary file.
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
  std::span<const std::uint8_t> LoadChunkInto(std::string_view chunkId, ByteBuffer& buffer,
                                              std::stop_token stop = {}) const override;
  // The chunk's decompressed bytes appended to `hasher` without the check against its id: the
  // caller compares the hash of the whole content, and a swapped chunk must show there. Failures
  // as LoadChunk's, but for the id check.
  void AppendChunkToHasher(std::string_view chunkId, IIncrementalHasher& hasher,
                           std::stop_token stop = {}) const override;

  // Returns once every chunk staged before the call is flushed and renamed. Throws the failure
  // of any flush since the store was created.
  void PublishPending();
  // One syncfs(2) that makes every name given since the last call durable (chunk files and the
  // folders created for them); nothing when there is none.
  void SyncNewDirectories();
  // Deletes the temporary files of staged chunks the flusher has not taken yet, then waits for a
  // flush under way to end, so no chunk of this store gets a name after this returns.
  void DiscardPending() noexcept;
  // Chunks staged and not yet published.
  std::size_t PendingCount() const;

  // Removes the chunk file of `chunkId` (a link there itself, never its target), reached from the
  // store's folders without following a link; for an undone save, whose chunks no row names.
  // Failures and ids that cannot name a chunk file are ignored: what stays is garbage
  // collection's.
  void RemoveChunkFileQuietly(std::string_view chunkId) noexcept;

  // The lock stripe (one of 1024, shared by the whole process) that writers of the file named by
  // `key` hold: a chunk id here and in the repair stores, which replace chunk files and write
  // parity shards (keyed by shard hash). Hold one stripe at a time.
  static std::mutex& WriterLockFor(std::string_view key);

  // The chunk file's path: `<root>/<id[0:2]>/<id[2:4]>/<id>.zst`, or `<root>/<id>.zst` for ids
  // under 4 characters. ArgumentError as described above.
  std::string GetChunkPath(std::string_view chunkId) const;
  const std::string& Root() const noexcept { return root_; }

 private:
  // The chunk's decompressed bytes in `buffer`, read from its file (or its staged file) without
  // the id check.
  std::span<const std::uint8_t> LoadUnchecked(std::string_view chunkId, ByteBuffer& buffer,
                                              std::stop_token stop) const;
  struct Staged {
    std::string ChunkId;
    // Held until the rename while the store's cache keeps it, let go otherwise.
    ConfinedStore::Folder Folder;
    std::string TempName;
    std::string FinalName;
  };

  // The folder of the chunk file of `id` at `path`, created when missing (the names made are
  // noted for SyncNewDirectories, the folders in madeFolders_).
  ConfinedStore::Folder FolderForWriting(std::string_view id, const std::string& path);
  // Notes the folders just made on the way to `folder`, the folder of `id`'s chunk file.
  void NoteMade(std::string_view id, const ConfinedStore::Folder& folder,
                const std::vector<std::string>& createdFolders) noexcept;
  // Whether the chunk file `name` of `id` may stand in `folder`. In a folder this store made,
  // only the chunk files it named can, so one it never named needs no look; the rename that never
  // replaces still finds a writer that got there in between.
  bool MayHoldChunk(std::string_view id, const ConfinedStore::Folder& folder,
                    const std::string& name) const;
  // Remembers that the chunk file `name` got its name in this store.
  void NotePublished(std::string_view name) noexcept;
  // Writes `frame` to a new temporary file in `folder` beside the chunk file `finalName`, and
  // flushes it when asked. Returns the temporary file's name; removes it on failure. A kept
  // folder found removed is made again, and `folder` then holds the new one.
  std::string WriteTemp(std::string_view id, ConfinedStore::Folder& folder,
                        const std::string& finalName, std::span<const std::uint8_t> frame,
                        bool flush);
  StoreResult StoreFlushed(StoreResult result, const std::string& path,
                           std::span<const std::uint8_t> bytes);
  // Removes the staged chunk's temporary file; failures are ignored.
  void RemoveStagedQuietly(const Staged& staged) const noexcept;
  void WaitForRoomLocked(std::unique_lock<std::mutex>& lock, std::stop_token stop);
  void FlusherLoop();
  bool FlushDueLocked(std::chrono::steady_clock::time_point now) const;
  // Flushes and renames one group; the failure's message, or nothing.
  std::optional<std::string> FlushGroup(const std::vector<Staged>& group);
  void ThrowIfPublishFailedLocked() const;

  std::string root_;
  int compressionLevel_;
  std::size_t flushGroupSize_;
  std::chrono::milliseconds flushDelay_;
  ChunkFileLayout layout_;
  // Every folder and file below the root is reached through it, never through a link.
  ConfinedStore store_;
  std::atomic<bool> newNames_{false};
  MadeChunkFolders madeFolders_;
  // The chunk files named here (MayHoldChunk): a chunk's bit is set before it leaves the pending
  // set, so a writer that no longer finds it pending finds its bit. A megabyte keeps
  // false answers rare up to a few hundred thousand chunks; beyond, more chunks are looked for.
  static constexpr std::size_t kPublishedFilterBits = std::size_t{1} << 23;
  ConcurrentBitFilter published_{kPublishedFilterBits};

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable flushWanted_;  // the flusher waits here
  std::condition_variable groupTaken_;   // stores waiting for room and publishers wait here
  std::unordered_map<std::string, std::string> pending_;  // staged id -> temporary path
  std::vector<Staged> staged_;                            // staged, not yet taken by the flusher
  std::size_t stagedBytes_ = 0;
  std::chrono::steady_clock::time_point oldestStaged_;
  std::uint64_t stagedCount_ = 0;   // chunks ever staged
  std::uint64_t flushedCount_ = 0;  // of those, chunks whose flush has ended
  std::uint64_t urgentUpTo_ = 0;    // a publisher waits for the chunks staged up to here
  std::size_t storesWaiting_ = 0;
  bool flushing_ = false;
  bool stopping_ = false;
  std::optional<std::string> publishFailure_;
  std::thread flusher_;
};

}  // namespace kovra
