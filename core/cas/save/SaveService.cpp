#include "core/cas/save/SaveService.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/cas/FastCdcChunker.h"
#include "core/cas/FileSystemCasChunkPresence.h"
#include "core/cas/save/CompactExecutor.h"
#include "core/cas/save/CompactPipeline.h"
#include "core/cas/save/CompactPlanner.h"
#include "core/cas/save/HybridValidatedChunkSet.h"
#include "core/cas/save/SaveTreeBuilder.h"
#include "core/cas/save/SpillBudget.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/WorkingFolderFileSource.h"

namespace kovra {
namespace {

constexpr std::int64_t kTreeSpillThreshold = 4194304;

}  // namespace

SaveService::SaveService(IFileMetaCache* fileMetaCache, ZstdCasChunkStore* chunkStore,
                         const IHashCalculator* hashCalculator)
    : fileMetaCache_(fileMetaCache), chunkStore_(chunkStore), hashCalculator_(hashCalculator) {
  if (!fileMetaCache_) {
    throw ArgumentNullError("File-metadata cache must not be null.", "fileMetaCache");
  }
  if (!chunkStore_) throw ArgumentNullError("Chunk store must not be null.", "chunkStore");
  if (!hashCalculator_) {
    throw ArgumentNullError("Hash calculator must not be null.", "hashCalculator");
  }
}

void SaveService::TryCleanupCreatedChunks(const std::string& casRoot,
                                          CreatedChunkIdLog& log) noexcept {
  try {
    log.EnumerateForCleanup([&casRoot](const std::string& id) {
      if (id.size() < 4) return;
      if (const auto path = KovraPaths::TryGetCasChunkPath(casRoot, id)) unlink(path->c_str());
    });
  } catch (...) {
    // Whatever could not be deleted stays as unreferenced files for garbage collection.
  }
}

void SaveService::RunCore(const std::string& workingFolder,
                          ManifestDbSnapshotWriter* manifestWriter, const std::string& version,
                          int averageChunkSize, int minimumChunkSize, int maximumChunkSize,
                          int maxDegreeOfParallelism, IProgressSink<SaveProgress>* progress,
                          const std::string& repositoryRoot, std::stop_token stop,
                          const LineSink& lineSink, bool fullSave) {
  if (AsciiText::IsBlank(workingFolder)) {
    throw ArgumentNullError("Working folder must not be null or empty.", "workingFolder");
  }
  if (!manifestWriter) {
    throw ArgumentNullError("Manifest writer must not be null.", "manifestWriter");
  }
  if (AsciiText::IsBlank(version)) {
    throw ArgumentNullError("Version must not be null or empty.", "version");
  }
  if (maxDegreeOfParallelism < 1) {
    throw ArgumentOutOfRangeError("maxDegreeOfParallelism must be > 0.",
                                  "maxDegreeOfParallelism");
  }

  const std::string folder = KovraPaths::NormalizeRoot(workingFolder);
  const auto ignoreFilter = KovraIgnoreConfig::Load(folder);
  WorkingFolderFileSource source(folder, ignoreFilter, true);
  const FastCdcChunker chunker(minimumChunkSize, averageChunkSize, maximumChunkSize);

  const std::string repoRoot =
      AsciiText::IsBlank(repositoryRoot) ? folder : KovraPaths::NormalizeRoot(repositoryRoot);
  const std::string casRoot = KovraPaths::GetCasStoreRoot(repoRoot);
  const std::string tempRoot = KovraPaths::GetTempRoot(repoRoot);

  std::unique_ptr<FileSystemCasChunkPresence> presence;
  if (fullSave) presence = std::make_unique<FileSystemCasChunkPresence>(casRoot, 65536);
  CompactPlanner planner(fileMetaCache_, presence.get());

  const std::int64_t available = SpillBudget::GetAvailableMemoryBytesBestEffort();
  CreatedChunkIdLog createdChunks(tempRoot, available, "savecompact_created_chunks");
  std::unique_ptr<HybridValidatedChunkSet> validated;
  if (fullSave) {
    validated = std::make_unique<HybridValidatedChunkSet>(tempRoot, "savecompact_validated_chunks",
                                                          available);
  }

  try {
    manifestWriter->RecordHashAlgorithmType("Blake3IncrementalHasher");
  } catch (...) {
    // Only a label in the meta rows.
  }

  SaveTreeBuilder treeBuilder(
      [] { return Blake3HashCalculator().CreateIncrementalHasher(); }, true, tempRoot,
      kTreeSpillThreshold);
  treeBuilder.SetTreeFinalizedHandler(
      [manifestWriter](const std::string&, const std::string& treeHash, std::int32_t entryCount,
                       SaveTreeBuilder::TreePayloadRef payload) {
        if (payload.IsExternal) {
          manifestWriter->AddTreeExternalSpool(treeHash, entryCount, payload.SpoolFilePath);
        } else {
          manifestWriter->AddTree(treeHash, std::move(payload.InlinePayload));
        }
      });

  CompactExecutor executor(
      chunkStore_, hashCalculator_, fileMetaCache_, manifestWriter, &chunker,
      [&createdChunks](const std::string& id) { createdChunks.Record(id); }, fullSave,
      validated.get());
  CompactPipeline pipeline(&planner, &executor, maxDegreeOfParallelism, &treeBuilder);

  try {
    pipeline.Run(source, progress, stop);
    // Every chunk the manifest will name must be complete on disk under its final name.
    chunkStore_->PublishPending();
  } catch (...) {
    // Run returns only after every worker ended, so no chunk of this save appears after this.
    chunkStore_->DiscardPending();
    TryCleanupCreatedChunks(casRoot, createdChunks);
    throw;
  }

  treeBuilder.OnDirectoryExit("");
  std::string rootTreeHash;
  if (!treeBuilder.TryGetTreeHash("", rootTreeHash) || AsciiText::IsBlank(rootTreeHash)) {
    throw InvalidOperationError("Failed to finalize root tree hash.");
  }

  // The manifest must never name a chunk whose directory entry could vanish in a crash.
  chunkStore_->SyncNewDirectories();

  manifestWriter->SetRootTreeHash(rootTreeHash);
  manifestWriter->SetSnapshotStats(pipeline.FilesFound(), pipeline.DirectoriesFound(),
                                   pipeline.SymlinksFound(), pipeline.BytesFound());
  manifestWriter->Complete();

  const auto skipped = pipeline.SkipCounts();
  if (lineSink && !skipped.empty()) {
    lineSink("Skipped (detected only):");
    for (const auto& [reason, count] : skipped) {
      lineSink("  " + reason + ": " + std::to_string(count));
    }
  }
}

}  // namespace kovra
