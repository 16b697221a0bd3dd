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
#include "core/repair/stores/RepairCompressedObjectBackup.h"

namespace kovra {

// The normal chunk store as parity repair sees it: chunk files exactly as stored (one zstd frame
// of the raw chunk at <cas root>/<id[0:2]>/<id[2:4]>/<id>.zst), never the raw chunks, so that a
// repair run can put a damaged file back byte for byte.
//
// A chunk id becomes a path only when it is 64 hexadecimal digits; anything else has no path
// (ArgumentError "Invalid chunk id."). A replacement writes a temporary file beside the chunk
// file, flushes it and gives it the final name with a move that never replaces, so a reader sees
// the old file, no file or the whole new one; the file it replaces is kept as a backup that
// RestoreCompressedObjectBackup puts back.
//
// Every folder below R and every chunk file is reached without following a link, and chunk files
// are opened without blocking: a link or special file there is InvalidDataError naming its path.
//
// Thread-safe: replacements and restores of one id hold the normal store's writer lock of that id
// (ZstdCasChunkStore::WriterLockFor), so they never race a save storing the same chunk file in
// this process; loading, measuring and validating take no lock.
class CompressedCasObjectStore {
 public:
  // ArgumentError "Workspace root must not be null or empty." ("workspaceRoot") for a blank root.
  explicit CompressedCasObjectStore(std::string_view workspaceRoot);
  virtual ~CompressedCasObjectStore() = default;
  CompressedCasObjectStore(const CompressedCasObjectStore&) = delete;
  CompressedCasObjectStore& operator=(const CompressedCasObjectStore&) = delete;

  // The whole chunk file. ArgumentError "Chunk id must not be null or whitespace." ("chunkId")
  // for a blank id; FileNotFoundError for a missing file; InvalidDataError for a file larger than
  // any chunk frame can be.
  std::vector<std::uint8_t> LoadCompressedObject(std::string_view chunkId,
                                                 std::stop_token stop = {}) const;
  // The same bytes, read into the front of `buffer`, which grows when the file does not fit and
  // never shrinks; returns the file's length. For callers that load many files one after another
  // without allocating (and faulting in) fresh memory for each. Errors as LoadCompressedObject's.
  std::size_t LoadCompressedObjectInto(std::string_view chunkId, std::vector<std::uint8_t>& buffer,
                                       std::stop_token stop = {}) const;
  // The chunk file's size; errors as LoadCompressedObject's.
  std::int64_t GetCompressedObjectLength(std::string_view chunkId) const;
  // Returns when `compressed` is a correct chunk file for `chunkId`: one zstd frame that
  // decompresses to `expectedRawLength` bytes whose BLAKE3 hash is `chunkId` (letter case
  // ignored). ArgumentOutOfRangeError "Expected raw length must be >= 0."; InvalidDataError for a
  // damaged frame; InvalidOperationError "compressed CAS object raw length mismatch.
  // expected=<n>, actual=<m>" or "compressed CAS object chunk id mismatch. expected=<id>,
  // computed=<hash>".
  void ValidateCompressedObject(std::string_view chunkId, std::span<const std::uint8_t> compressed,
                                std::int32_t expectedRawLength) const;
  // Validates `compressed`, then puts it in place of the chunk file; a file that was there moves
  // to <backupRoot>/<chunk id>.zst (a stale backup there is deleted first). The new file's data
  // and name are flushed before this returns. On failure the temporary file is removed and the
  // old file is put back (best effort), and the first failure propagates.
  // ArgumentError "Backup root must not be null or whitespace." ("backupRoot").
  RepairCompressedObjectBackup RepairCompressedObjectWithBackup(
      std::string_view chunkId, std::span<const std::uint8_t> compressed,
      std::int32_t expectedRawLength, std::string_view backupRoot, std::stop_token stop = {});
  // Undoes one replacement: the backup goes back to the object path, or, when there was no file
  // before, the rebuilt file is deleted. FileNotFoundError "Normal CAS backup not found. ..."
  // when the backup is gone.
  void RestoreCompressedObjectBackup(const RepairCompressedObjectBackup& backup,
                                     std::stop_token stop = {});

  // <cas root>/<id[0:2]>/<id[2:4]>/<id>.zst; nothing for an id that is not 64 hexadecimal digits.
  std::optional<std::string> TryGetChunkPath(std::string_view chunkId) const;
  // As TryGetChunkPath; ArgumentError "Invalid chunk id." ("chunkId") where it gives nothing.
  std::string GetChunkPath(std::string_view chunkId) const;
  const ChunkFileLayout& Layout() const noexcept { return layout_; }

 protected:
  // The last step of a replacement: gives the flushed temporary file its final name without
  // replacing anything; a file already at `objectPath` is an IoError. A seam for tests that need
  // the move to fail.
  virtual void MoveIntoPlace(const std::string& temporaryPath, const std::string& objectPath);

 private:
  // R itself: the chunk files and the run's backup folder are both below it.
  ConfinedStore repository_;
  ChunkFileLayout layout_;
};

}  // namespace kovra
