#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/cas/FastCdcChunker.h"
#include "core/cas/IChunkStore.h"
#include "core/cas/filemeta/IFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDbContentPresence.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/IHashCalculator.h"
#include "core/common/scan/WorkingFolderFileItem.h"
#include "core/save/CompletedFile.h"
#include "core/save/IValidatedChunkSet.h"

namespace kovra {

// Does the work of one file of a save, on the calling worker thread. A file the planner lets
// through unchanged is reused from its cached entry without being opened. Any other file is read
// once: cut into content-defined chunks, each chunk hashed and stored, the whole content hashed,
// the cache entry staged and the content row queued for the manifest writer. Either way the file
// is then reported complete (FileCompleted). In a full save every chunk that was already stored is
// read back once per save and rewritten when it is missing, damaged or holds other bytes.
//
// What is recorded always describes the bytes actually read. When the file changed while it was
// read, the cache keeps the length read with the last-write time seen before reading, so the next
// save reads the file again.
//
// Thread-safe: ProcessFile runs concurrently on all workers for different files. Failures of one
// file (IoError and its subclasses, AccessDeniedError, store and cache failures, a refused writer)
// propagate to the caller; OperationCanceledError when `stop` is requested.
class CompactExecutor {
 public:
  using NewChunkCallback = std::function<void(const std::string& chunkId)>;
  // Files completed together (one, or a batch taken from the cache), in the order given.
  using FileCompletedCallback = std::function<void(std::span<const CompletedFile> files)>;

  // Every pointer must outlive the executor; `validatedSet` and `storedContents` may be null.
  // `storedContents` reads the database `manifestWriter` writes; with it, reused files whose
  // content row is already committed queue nothing. Throws
  // ArgumentNullError ("chunkStore", "hashCalculator", "cache", "manifestWriter", "chunker").
  CompactExecutor(IChunkStore* chunkStore, const IHashCalculator* hashCalculator,
                  IFileMetaCache* cache, ManifestDbSnapshotWriter* manifestWriter,
                  const FastCdcChunker* chunker, NewChunkCallback onNewChunk,
                  bool validateExistingChunks, IValidatedChunkSet* validatedSet,
                  ManifestDbContentPresence* storedContents = nullptr);

  // What ProcessFile did with a file. Only Saved recorded anything; each other outcome names why
  // the file is left out of the snapshot, as the walk's skipped entries do.
  enum class Outcome {
    Saved,
    Vanished,         // no longer exists (ENOENT, ENOTDIR)
    NoLongerAFile,    // a link, folder, FIFO or socket stands there now
    PathTooLong,      // cannot be opened by its path (ENAMETOOLONG)
  };
  // The skip reason of an outcome other than Saved.
  static const char* SkipReasonOf(Outcome outcome);

  // Set once by the pipeline before the first file.
  void SetFileCompleted(FileCompletedCallback callback) { fileCompleted_ = std::move(callback); }

  // Returns an outcome other than Saved, having recorded nothing, when a file that must be read
  // cannot be opened as the regular file the walk listed: it vanished, turned into something
  // else or lies too deep to be reached by its path since, and the caller leaves it out. Every
  // other failure to open or read it throws. The file's content row is appended to
  // `contents`, for the caller to hand to the writer with the rows of other files (AddContents):
  // one hand-off per run of files instead of one wake-up of the writer's thread per file.
  Outcome ProcessFile(const WorkingFolderFileItem& item, bool mustProcess,
                   const std::optional<FileMetaCacheEntry>& cached,
                   std::vector<ManifestDbSnapshotWriter::ContentOp>& contents,
                   std::stop_token stop);

  // The reuse path of ProcessFile for many files at once: appends the content rows of `items`
  // from their cached entries (moved out of `cached`, one per item) to `contents`, then reports
  // the files complete in one call. Rows `storedContents` finds committed are left out; when it
  // cannot answer, every row goes in.
  void ReuseCached(std::span<const WorkingFolderFileItem* const> items,
                   std::vector<FileMetaCacheEntry>& cached,
                   std::vector<ManifestDbSnapshotWriter::ContentOp>& contents);
  // Hands the rows ProcessFile and ReuseCached collected to the writer in one call and empties
  // `contents`. Every row must be handed over before the writer is completed.
  void QueueContents(std::vector<ManifestDbSnapshotWriter::ContentOp>& contents);
  // Validates an existing chunk the first time this save meets it: loads and decompresses it
  // and compares the hash of the bytes with the id; any failure or mismatch rewrites the chunk
  // from `chunkBytes`. A failed repair throws.
  void ValidateExistingChunkOnceAndRepairIfBroken(const std::string& chunkId,
                                                  std::span<const std::uint8_t> chunkBytes,
                                                  std::stop_token stop);

 private:
  // Reports one file complete, when a callback is set.
  void ReportCompleted(const CompletedFile& file) const;

  IChunkStore* chunkStore_;
  const IHashCalculator* hashCalculator_;
  IFileMetaCache* cache_;
  ManifestDbSnapshotWriter* manifestWriter_;
  const FastCdcChunker* chunker_;
  NewChunkCallback onNewChunk_;
  bool validateExistingChunks_;
  IValidatedChunkSet* validatedSet_;
  ManifestDbContentPresence* storedContents_;
  FileCompletedCallback fileCompleted_;
};

}  // namespace kovra
