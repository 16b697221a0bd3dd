#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cas/FastCdcChunker.h"
#include "core/cas/manifestdb/ManifestDbContentPresence.h"
#include "core/cas/manifestdb/TreeStats.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/scan/IWorkingFolderFileSource.h"
#include "core/common/scan/WorkingFolderFileItem.h"
#include "core/save/CompactExecutor.h"
#include "core/save/CompactPipeline.h"
#include "core/save/CompactPlanner.h"

namespace kovra {

class FileSystemCasChunkPresence;
class HybridValidatedChunkSet;
class ISaveObserver;
class SaveTransaction;

// The stages of a save, wired once for the whole save: the working-folder walk feeds the planner
// and the bounded pipeline (CompactPipeline), whose workers hand each file to the executor (chunk,
// hash, store, stage the cache entry, queue the content row); the tree builder assembles every
// folder's payload bottom-up and hands it to the snapshot writer. A whole-folder save runs the
// stages once over the workspace; a scoped save once per folder scope, and ProcessSingleFile per
// file scope. Everything goes into the save's transaction (chunks to its store, new chunk ids to
// its log, rows to its writer, cache entries to its staged cache); nothing is published or
// committed here, so a failure leaves everything for the transaction to undo.
//
// Threads: the owner's thread calls one method at a time; RunFolder starts the pipeline's workers
// and returns or throws only after they all ended. The transaction must outlive the stages.
class SaveStages {
 public:
  struct FolderResult {
    std::string TreeHash;  // of the walk's root folder
    // Files, folders (the root itself not counted), links, and the bytes stored of the files
    // (what was read, not what the walk saw).
    TreeStats Found;
    std::map<std::string, CompactPipeline::SkippedEntries> Skipped;
  };

  // `full`: cached entries are not trusted and every stored chunk met is validated once.
  // `workers`: at least 1. Throws ArgumentOutOfRangeError ("workers").
  SaveStages(SaveTransaction& transaction, const std::string& workspaceRoot, bool full,
             int workers);
  ~SaveStages();
  SaveStages(const SaveStages&) = delete;
  SaveStages& operator=(const SaveStages&) = delete;

  // Saves what `source` walks. `rootLogicalPath` is the logical path of the walk's root ("" for
  // the workspace). Throws the pipeline's failures (see CompactPipeline::Run) and
  // InvalidOperationError when the root's tree cannot be finished.
  FolderResult RunFolder(IWorkingFolderFileSource& source, const std::string& rootLogicalPath,
                         ISaveObserver* observer, std::stop_token stop);

  // The content of a file as it was recorded.
  struct StoredFile {
    std::string ContentHash;
    std::int64_t Length = 0;  // what was read, which the walk's length need not be
  };
  // Saves one regular file. FileNotFoundError when it vanished before it could be opened,
  // NotARegularFileError when something else stands there now; the executor's failures
  // otherwise.
  StoredFile ProcessSingleFile(const WorkingFolderFileItem& item, ISaveObserver* observer,
                               std::stop_token stop);

  // The skip summary lines of `skipped` as the save command shows them: a heading, then per
  // reason "  <reason>: <count>", the kept paths escaped, sorted and indented, and
  // "    ... and N more" for the others.
  static std::vector<std::string> SkipSummaryLines(
      const std::map<std::string, CompactPipeline::SkippedEntries>& skipped);

 private:
  SaveTransaction& transaction_;
  const std::string tempRoot_;
  const int workers_;
  const Blake3HashCalculator hashCalculator_;
  const FastCdcChunker chunker_;
  std::unique_ptr<FileSystemCasChunkPresence> presence_;
  std::unique_ptr<HybridValidatedChunkSet> validated_;
  ManifestDbContentPresence storedContents_;
  CompactPlanner planner_;
  CompactExecutor executor_;
};

}  // namespace kovra
