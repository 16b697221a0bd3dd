#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/IChunkStore.h"
#include "core/common/BoundedChannel.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/extract/CompactManifestFile.h"
#include "core/extract/ManifestSymlink.h"

namespace kovra {

// Writes single entries of a snapshot below a target root: a folder, a file rebuilt from its
// chunk list, a huge file whose chunk ids arrive through a channel, or a symbolic link. The only
// writer of file contents for extract and restore. Every path is reached through the target's
// ConfinedDirectory, so a link inside the target is never written through, and stored paths that
// are not plain relative names are refused (InvalidOperationError, "blocked for safety").
//
// How a file is written depends on the target (FileWriting). Into the working folder (restore),
// a file is written to a temporary name in its folder and renamed onto its path only when
// complete, replacing a file that stands there. Into a folder the caller created empty for the
// run (extract), a file is created under its own name, never replacing anything: one creation
// per file, and no rename for the workers to queue on in a shared folder. Either way a failed or
// cancelled write removes what it wrote and leaves the path as it was. Whole blocks of zero bytes
// are left as holes (SparseFileWriter), so a sparse file takes no more room than it did when it
// was saved. Contents are not flushed to the disk (they are copies of stored data), and no times
// or permissions are set. The block size the holes are measured in is learned from the first
// file written and kept for the rest: an executor writes one target, and a file below it on
// another file system still reads back the same, only with its holes measured in that block.
//
// Holds the chunk store, which must outlive the executor, and that block size; any number of
// threads may call it at once for different paths. Failures: InvalidDataError for damaged
// records, for a damaged or missing chunk (named with the file) and for chunks whose total
// length is not the file's recorded length; FileErrors types for the file system;
// OperationCanceledError (tested before the file is opened and before each chunk). In every case
// the path keeps what stood there before.
class ExtractExecutor {
 public:
  enum class FileWriting {
    // Written beside its path and renamed onto it, replacing a file there.
    ReplaceByRename,
    // Created under its path (O_EXCL); IoError when anything stands there.
    CreateNew,
  };

  // ArgumentNullError ("chunkStore") when missing.
  explicit ExtractExecutor(const IChunkStore* chunkStore,
                           FileWriting writing = FileWriting::ReplaceByRename);

  // Creates the folder and its missing ancestors; the empty path does nothing.
  void ExecuteOneDirectory(std::string_view relativePath, const ConfinedDirectory& root) const;
  // Writes the file from its chunk list, creating missing parent folders.
  void ExecuteOneFile(const CompactManifestFile& file, const ConfinedDirectory& root,
                      std::stop_token stop) const;
  // Writes the file of `bytes` bytes from the chunk ids received until the channel completes; a
  // channel completed with an error ends the write with that error. No chunk list is held in
  // memory.
  void ExecuteOneHugeFile(std::string_view relativePath, std::int64_t bytes,
                          BoundedChannel<std::string>& chunkIds, const ConfinedDirectory& root,
                          std::stop_token stop) const;
  // Creates the link, creating missing parent folders. IoError "Cannot create symlink because the
  // path already exists: '<path>'" when anything (a dangling link too) stands there; IoError
  // "Failed to create symlink '<path>' -> '<target>'. Kind='<kind>'." when the call fails.
  void ExecuteOneSymlink(const ManifestSymlink& symlink, const ConfinedDirectory& root,
                         std::stop_token stop) const;

 private:
  // The chunk's bytes, in a buffer of the calling thread that the thread's next load reuses; the
  // chunk store's InvalidDataError, and its FileNotFoundError for a missing chunk, are raised
  // again as InvalidDataError with `relativePath` named.
  std::span<const std::uint8_t> LoadChunkOf(std::string_view relativePath,
                                            const std::string& chunkId,
                                            std::stop_token stop) const;
  template <class NextChunkId>
  void WriteFile(std::string_view relativePath, std::int64_t expectedBytes,
                 const ConfinedDirectory& root, std::stop_token stop,
                 NextChunkId nextChunkId) const;

  const IChunkStore* chunkStore_;
  FileWriting writing_;
  // 0 until the first file is written; a race between the first writers only repeats the look.
  mutable std::atomic<std::size_t> block_{0};
};

}  // namespace kovra
