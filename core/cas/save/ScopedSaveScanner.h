#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/cas/save/CompactPipeline.h"
#include "core/common/ignore/IPathIgnoreFilter.h"
#include "core/common/scan/WorkingFolderEntryKind.h"

namespace kovra {

class ISaveObserver;
class SaveStages;

// The working-folder side of a scoped save, one scope at a time. A folder scope runs the save's
// stages over that folder alone, under the workspace's ignore rules and with workspace logical
// paths, and returns the folder's new tree hash; its contents, chunks and trees go into the save's
// transaction like those of a whole-folder save. A file scope probes the one entry without
// following a link: a regular file is chunked and stored (or reused from the file-metadata cache),
// a link is described. Ancestors of a scope are never finished here: the caller grafts the results
// onto the base tree (TreeOverlayBuilder).
//
// A scope is a logical path its caller (ScopedSaveFlow) has normalised and checked: not empty,
// not below .kovra, not ignored, and of the kind its option names. The scanner checks none of
// that again; it walks and probes with the ignore filter it is given.
//
// Scans run one after another on the caller's thread; a folder scan starts and joins the
// pipeline's workers. The stages must outlive the scanner.
//
// Failures: DirectoryNotFoundError / FileNotFoundError for a scope that is gone;
// InvalidOperationError for an entry of an unsupported kind; the stages' errors unchanged;
// OperationCanceledError. What was stored before a failure stays for the transaction to undo.
class ScopedSaveScanner {
 public:
  struct DirScanResult {
    std::string LogicalDirPath;
    std::string TreeHash;
    std::int64_t TotalFiles = 0;
    std::int64_t TotalDirs = 0;  // below the scope folder
    std::int64_t TotalSymlinks = 0;
    std::int64_t TotalBytes = 0;
    std::map<std::string, CompactPipeline::SkippedEntries> Skipped;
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

  // ArgumentNullError naming "stages", "workspaceRoot" or "ignore".
  ScopedSaveScanner(SaveStages* stages, const std::string& workspaceRoot,
                    std::shared_ptr<const IPathIgnoreFilter> ignore);

  // An empty scope folder saves as the empty tree.
  DirScanResult ScanDirectory(const std::string& logicalDirPath, ISaveObserver* observer,
                              std::stop_token stop);
  SingleEntryScanResult ScanSingleEntry(const std::string& logicalPath, ISaveObserver* observer,
                                        std::stop_token stop);

 private:
  SaveStages* stages_;
  std::string root_;
  std::shared_ptr<const IPathIgnoreFilter> ignore_;
};

}  // namespace kovra
