#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/cas/save/SaveProgress.h"
#include "core/common/IProgressSink.h"
#include "core/common/scan/WorkingFolderEntryKind.h"

namespace kovra {

class IFileMetaCache;
class IHashCalculator;
class ManifestDbSnapshotWriter;
class ZstdCasChunkStore;

// The working-folder side of a scoped save, one scope at a time. A folder scope runs the ordinary
// save stages (walk, planner, pipeline, executor, tree builder) over that folder alone, under the
// workspace's ignore rules and with workspace logical paths, and returns the folder's new tree
// hash; its contents, chunks and trees go to the save's snapshot writer like those of a full save.
// A file scope probes the one entry without following a link: a regular file is chunked and
// stored (or reused from the file-metadata cache), a link is described. Ancestors of a scope are
// never finished here: the caller grafts the results onto the base tree (TreeOverlayBuilder).
//
// Every chunk a scan stored is published (flushed, under its final name) before the scan returns;
// new chunk ids are reported through `onNewChunk`, from worker threads, so that a failed save can
// delete them. Scans may run one after another on the caller's thread; a folder scan starts and
// joins its own workers. The collaborators are the caller's and must outlive the scanner.
//
// Failures: DirectoryNotFoundError / FileNotFoundError for a missing scope; InvalidOperationError
// for an ignored, empty or unsupported scope; the pipeline's and executor's errors unchanged;
// OperationCanceledError. What was stored or queued before a failure stays for the caller to
// abandon.
class ScopedSaveScanner {
 public:
  struct DirScanResult {
    std::string LogicalDirPath;
    std::string TreeHash;
    std::int64_t TotalFiles = 0;
    std::int64_t TotalDirs = 0;  // below the scope folder
    std::int64_t TotalSymlinks = 0;
    std::int64_t TotalBytes = 0;
  };

  struct SingleEntryScanResult {
    std::string LogicalPath;
    WorkingFolderEntryKind Kind = WorkingFolderEntryKind::RegularFile;
    std::optional<std::string> ContentHash;  // regular files
    std::int64_t Bytes = 0;
    std::int64_t LastWriteUtcTicks = 0;
    std::optional<std::string> LinkKind;    // links: "file", "directory" or "unknown"
    std::optional<std::string> LinkTarget;  // links
  };

  using NewChunkCallback = std::function<void(const std::string& chunkId)>;
  using LineSink = std::function<void(const std::string& line)>;

  // ArgumentNullError naming "fileMetaCache", "chunkStore" or "hashCalculator".
  ScopedSaveScanner(IFileMetaCache* fileMetaCache, ZstdCasChunkStore* chunkStore,
                    const IHashCalculator* hashCalculator);

  // An empty scope folder saves as the empty tree. The skip summary of the folder, if any, goes
  // to `lineSink`. ArgumentNullError naming "workspaceRoot" or "manifestWriter".
  DirScanResult ScanDirectory(const std::string& workspaceRoot, const std::string& scopeDirPath,
                              ManifestDbSnapshotWriter* manifestWriter, int averageChunkSize,
                              int minimumChunkSize, int maximumChunkSize,
                              int maxDegreeOfParallelism, IProgressSink<SaveProgress>* progress,
                              std::stop_token stop, const LineSink& lineSink,
                              bool validateExistingChunks, const NewChunkCallback& onNewChunk);

  SingleEntryScanResult ScanSingleEntry(const std::string& workspaceRoot,
                                        const std::string& scopeFilePath,
                                        ManifestDbSnapshotWriter* manifestWriter,
                                        int averageChunkSize, int minimumChunkSize,
                                        int maximumChunkSize,
                                        IProgressSink<SaveProgress>* progress, std::stop_token stop,
                                        bool validateExistingChunks,
                                        const NewChunkCallback& onNewChunk);

 private:
  IFileMetaCache* fileMetaCache_;
  ZstdCasChunkStore* chunkStore_;
  const IHashCalculator* hashCalculator_;
};

}  // namespace kovra
