#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/filemeta/IFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/cas/save/CreatedChunkIdLog.h"
#include "core/cas/save/SaveProgress.h"
#include "core/common/IHashCalculator.h"
#include "core/common/IProgressSink.h"

namespace kovra {

// The engine of a whole-folder save (full or incremental). It wires the stages together: the
// working-folder walk under the ignore rules, the planner and the bounded pipeline, the
// per-file executor and the bottom-up tree builder, whose finished folders it forwards to the
// snapshot writer. When every file is done it makes the new objects durable, hands the root tree
// hash and the totals to the writer and completes it. When the pipeline fails it deletes the
// chunk files this save created (after every worker has ended) and rethrows.
//
// One instance serves one save; RunCore runs on the caller's thread and starts the pipeline's
// workers itself. It never writes to standard output or error: progress goes to `progress`, the
// skip summary to `lineSink`.
class SaveService {
 public:
  using LineSink = std::function<void(const std::string& line)>;

  // The collaborators must outlive the service. Throws ArgumentNullError ("fileMetaCache",
  // "chunkStore", "hashCalculator").
  SaveService(IFileMetaCache* fileMetaCache, ZstdCasChunkStore* chunkStore,
              const IHashCalculator* hashCalculator);

  // Saves `workingFolder` through `manifestWriter`, which is completed when this returns
  // normally. `repositoryRoot` (blank: the working folder) holds the chunk store and R/tmp.
  // Throws ArgumentError for bad arguments, OperationCanceledError, the pipeline's failures,
  // InvalidOperationError "Failed to finalize root tree hash." and the writer's failures.
  void RunCore(const std::string& workingFolder, ManifestDbSnapshotWriter* manifestWriter,
               const std::string& version, int averageChunkSize, int minimumChunkSize,
               int maximumChunkSize, int maxDegreeOfParallelism,
               IProgressSink<SaveProgress>* progress, const std::string& repositoryRoot,
               std::stop_token stop, const LineSink& lineSink, bool fullSave);

  // Seals the log and deletes the chunk file of every id in it; never fails.
  static void TryCleanupCreatedChunks(const std::string& casRoot, CreatedChunkIdLog& log) noexcept;

 private:
  IFileMetaCache* fileMetaCache_;
  ZstdCasChunkStore* chunkStore_;
  const IHashCalculator* hashCalculator_;
};

}  // namespace kovra
