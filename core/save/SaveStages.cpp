#include "core/save/SaveStages.h"

#include <algorithm>

#include "core/cas/FileSystemCasChunkPresence.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/AsciiText.h"
#include "core/common/EscapedPathText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/save/HybridValidatedChunkSet.h"
#include "core/save/ISaveObserver.h"
#include "core/save/SaveParameters.h"
#include "core/save/SaveTransaction.h"
#include "core/save/SaveTreeBuilder.h"
#include "core/save/SpillBudget.h"

namespace kovra {
namespace {

int CheckedWorkers(int workers) {
  if (workers < 1) throw ArgumentOutOfRangeError("workers must be > 0.", "workers");
  return workers;
}

// Every save samples the chunks of the files it reuses from the cache: a chunk file deleted since
// (by hand, or lost with its disk) would otherwise pass into the new snapshot unnoticed, and the
// file is read again instead, which stores the chunk anew. Memory stays bounded however many
// chunks are probed.
std::unique_ptr<FileSystemCasChunkPresence> PresenceFor(const std::string& root) {
  return std::make_unique<FileSystemCasChunkPresence>(KovraPaths::GetCasStoreRoot(root),
                                                      SaveParameters::kPresenceCapacity,
                                                      SaveParameters::kPresenceCapacity);
}

std::unique_ptr<HybridValidatedChunkSet> ValidatedSetFor(bool full, const std::string& tempRoot) {
  if (!full) return nullptr;
  return std::make_unique<HybridValidatedChunkSet>(
      tempRoot, "savecompact_validated_chunks", SpillBudget::GetAvailableMemoryBytesBestEffort());
}

void ReportQuietly(ISaveObserver* observer, const SaveProgress& value) {
  if (observer != nullptr) observer->Report(value);
}

}  // namespace

SaveStages::SaveStages(SaveTransaction& transaction, const std::string& workspaceRoot, bool full,
                       int workers)
    : transaction_(transaction),
      tempRoot_(KovraPaths::GetTempRoot(workspaceRoot)),
      workers_(CheckedWorkers(workers)),
      chunker_(SaveParameters::kMinChunkSize, SaveParameters::kAverageChunkSize,
               SaveParameters::kMaxChunkSize),
      presence_(PresenceFor(workspaceRoot)),
      validated_(ValidatedSetFor(full, tempRoot_)),
      storedContents_(transaction.ManifestPath()),
      planner_(&transaction.Cache(), presence_.get()),
      executor_(&transaction.Store(), &hashCalculator_, &transaction.Cache(),
                &transaction.Writer(), &chunker_,
                [&transaction](const std::string& id) { transaction.RecordCreatedChunk(id); },
                full, validated_.get(),
                // With a single worker the writer's own thread, which runs beside it, is the
                // cheaper place for the lookups the workers would take over.
                CompactPipeline::WorkerCountFor(workers_) > 1 ? &storedContents_ : nullptr) {}

SaveStages::~SaveStages() = default;

SaveStages::FolderResult SaveStages::RunFolder(IWorkingFolderFileSource& source,
                                               const std::string& rootLogicalPath,
                                               ISaveObserver* observer, std::stop_token stop) {
  ManifestDbSnapshotWriter& writer = transaction_.Writer();
  SaveTreeBuilder treeBuilder([] { return Blake3HashCalculator().CreateIncrementalHasher(); },
                              true, tempRoot_, SaveParameters::kTreeSpillThreshold);
  treeBuilder.SetTreeFinalizedHandler(
      [&writer](const std::string&, const std::string& treeHash, std::int32_t entryCount,
                SaveTreeBuilder::TreePayloadRef payload) {
        if (payload.IsExternal) {
          writer.AddTreeExternalSpool(treeHash, entryCount, payload.SpoolFilePath);
        } else {
          writer.AddTree(treeHash, std::move(payload.InlinePayload));
        }
      });
  CompactPipeline pipeline(&planner_, &executor_, workers_, &treeBuilder);
  pipeline.Run(source, observer, stop);

  // The walk closed the root already, maybe while files were still being read; closing it again
  // after every worker ended finishes it.
  treeBuilder.OnDirectoryExit(rootLogicalPath);
  FolderResult result;
  if (!treeBuilder.TryGetTreeHash(rootLogicalPath, result.TreeHash) ||
      AsciiText::IsBlank(result.TreeHash)) {
    throw InvalidOperationError(rootLogicalPath.empty()
                                    ? std::string("Failed to finalize root tree hash.")
                                    : "Failed to finalize tree hash for directory '" +
                                          rootLogicalPath + "'.");
  }
  result.Found = {pipeline.FilesFound(), pipeline.DirectoriesFound(), pipeline.SymlinksFound(),
                  pipeline.BytesStored()};
  result.Skipped = pipeline.Skipped();
  return result;
}

SaveStages::StoredFile SaveStages::ProcessSingleFile(const WorkingFolderFileItem& item,
                                                     ISaveObserver* observer,
                                                     std::stop_token stop) {
  ReportQuietly(observer, SaveProgress{0, 1, 0, item.Length, item.LogicalPath, true});
  StoredFile stored;
  executor_.SetFileCompleted([&](std::span<const CompletedFile> files) {
    for (const CompletedFile& file : files) {
      if (file.LogicalPath == item.LogicalPath) {
        stored = {std::string(file.ContentHash), file.Length};
      }
    }
  });
  // The handler refers to this frame; the next RunFolder's pipeline installs its own.
  struct ForgetHandler {
    CompactExecutor& executor;
    ~ForgetHandler() { executor.SetFileCompleted(nullptr); }
  } forget{executor_};
  const CompactPlanner::Decision decision = planner_.ShouldProcess(item, stop);
  std::vector<ManifestDbSnapshotWriter::ContentOp> contents;
  switch (executor_.ProcessFile(item, decision.MustProcess, decision.Cached, contents, stop)) {
    case CompactExecutor::Outcome::Saved:
      break;
    case CompactExecutor::Outcome::Vanished:
      throw FileNotFoundError("File not found: '" + item.LogicalPath + "' (physical='" +
                              item.PhysicalPath + "')");
    case CompactExecutor::Outcome::NoLongerAFile:
      throw NotARegularFileError("The scoped file '" + item.LogicalPath +
                                 "' is no longer a regular file.");
    case CompactExecutor::Outcome::PathTooLong:
      throw PathTooLongError("The path of the scoped file '" + item.LogicalPath +
                             "' is too long.");
  }
  executor_.QueueContents(contents);
  ReportQuietly(observer, SaveProgress{1, 1, stored.Length, stored.Length, item.LogicalPath, true});
  if (AsciiText::IsBlank(stored.ContentHash)) {
    throw InvalidOperationError("Failed to obtain content hash for '" + item.LogicalPath + "'.");
  }
  return stored;
}

std::vector<std::string> SaveStages::SkipSummaryLines(
    const std::map<std::string, CompactPipeline::SkippedEntries>& skipped) {
  std::vector<std::string> lines;
  if (skipped.empty()) return lines;
  lines.emplace_back("Skipped (detected only):");
  for (const auto& [reason, entries] : skipped) {
    lines.push_back("  " + reason + ": " + std::to_string(entries.Count));
    // The walk's order depends on the file system (and the workers'), so the kept paths are
    // shown sorted.
    std::vector<std::string> paths = entries.FirstPaths;
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) lines.push_back("    " + EscapedPathText::Of(path));
    const auto shown = static_cast<std::int64_t>(entries.FirstPaths.size());
    if (entries.Count > shown) {
      lines.push_back("    ... and " + std::to_string(entries.Count - shown) + " more");
    }
  }
  return lines;
}

}  // namespace kovra
