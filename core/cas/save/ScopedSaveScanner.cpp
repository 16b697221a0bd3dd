/*
 * Scans one scope of a workspace, a folder or a single entry, and stores what it finds through the
 * chunk store and the manifest writer. Both scans normalise the paths, load the ignore rules and
 * build a planner and an executor over the shared cache and store. The folder scan runs these in a
 * pipeline that feeds a tree builder and returns a tree hash; the file scan calls them directly
 * for one item and returns its content hash. Staged chunks are published before a scan returns, or
 * discarded when processing throws.
 */
#include "core/cas/save/ScopedSaveScanner.h"

#include <filesystem>
#include <memory>

#include "core/cas/FastCdcChunker.h"
#include "core/cas/FileSystemCasChunkPresence.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/filemeta/IFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/cas/save/CompactExecutor.h"
#include "core/cas/save/CompactPipeline.h"
#include "core/cas/save/CompactPlanner.h"
#include "core/cas/save/HybridValidatedChunkSet.h"
#include "core/cas/save/SaveTreeBuilder.h"
#include "core/cas/save/SpillBudget.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/IHashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ScopedLogicalPath.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/ScopedWorkingFolderFileSource.h"
#include "core/common/scan/WorkingFolderFileSource.h"

namespace kovra {
namespace {

constexpr std::int64_t kTreeSpillThreshold = 4194304;
constexpr std::size_t kPresenceCapacity = 65536;

// Runs before any path is derived from the root. The test is for blank, so a root of spaces is
// refused like an empty one.
void RequireArguments(const std::string& workspaceRoot, ManifestDbSnapshotWriter* writer) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentNullError("Workspace root must not be null or empty.", "workspaceRoot");
  }
  if (writer == nullptr) {
    throw ArgumentNullError("Manifest writer must not be null.", "manifestWriter");
  }
}

void ReportQuietly(IProgressSink<SaveProgress>* progress, const SaveProgress& value) {
  if (progress == nullptr) return;
  try {
    progress->Report(value);
  } catch (...) {
    // Progress is for the eyes only; it never decides the save.
  }
}

}  // namespace

// Keeps plain pointers and owns none of the three, so they must outlive the scanner. They are
// checked once here, and the scans use them without testing again.
ScopedSaveScanner::ScopedSaveScanner(IFileMetaCache* fileMetaCache, ZstdCasChunkStore* chunkStore,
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

// Runs the pipeline over the scope folder, publishes the staged chunks, then closes the folder in
// the tree builder and reads its hash. The local stages point at one another, so what is pointed
// at must be declared first and destroyed last.
ScopedSaveScanner::DirScanResult ScopedSaveScanner::ScanDirectory(
    const std::string& workspaceRoot, const std::string& scopeDirPath,
    ManifestDbSnapshotWriter* manifestWriter, int averageChunkSize, int minimumChunkSize,
    int maximumChunkSize, int maxDegreeOfParallelism, IProgressSink<SaveProgress>* progress,
    std::stop_token stop, const LineSink& lineSink, bool validateExistingChunks,
    const NewChunkCallback& onNewChunk) {
  RequireArguments(workspaceRoot, manifestWriter);
  const std::string root = KovraPaths::NormalizeRoot(workspaceRoot);
  const std::string logical = ScopedLogicalPath::Normalize(scopeDirPath, false);
  if (logical.empty()) throw InvalidOperationError("Scoped directory path must not be empty.");
  const auto ignore = KovraIgnoreConfig::Load(root);
  const std::string physical = KovraPaths::Combine(root, logical);
  std::error_code error;
  // This overload does not throw: a path that is missing, is no directory or cannot be queried
  // ends in the same error. It follows links, so a link to a directory passes.
  if (!std::filesystem::is_directory(physical, error)) {
    throw DirectoryNotFoundError("Directory not found: '" + logical + "' (physical='" + physical +
                                 "')");
  }

  // The scope folder reports itself, so an empty scope is a folder of its own (the empty tree)
  // rather than a walk that found nothing.
  ScopedWorkingFolderFileSource source(physical, logical, ignore, true, true);
  // The total at the end treats the scope folder as counted by the pipeline only when the ignore
  // rules let it through.
  const bool scopeReported = !ignore->IsIgnored(logical, IgnorePathKind::Directory);
  const FastCdcChunker chunker(minimumChunkSize, averageChunkSize, maximumChunkSize);
  const std::string casRoot = KovraPaths::GetCasStoreRoot(root);
  const std::string tempRoot = KovraPaths::GetTempRoot(root);
  // Both stay null unless existing chunks are to be validated, and the planner and executor then
  // receive null. They are declared before those two, which get raw pointers to them.
  std::unique_ptr<FileSystemCasChunkPresence> presence;
  std::unique_ptr<HybridValidatedChunkSet> validated;
  if (validateExistingChunks) {
    presence = std::make_unique<FileSystemCasChunkPresence>(casRoot, kPresenceCapacity);
    validated = std::make_unique<HybridValidatedChunkSet>(
        tempRoot, "scopedsave_validated_chunks", SpillBudget::GetAvailableMemoryBytesBestEffort());
  }
  CompactPlanner planner(fileMetaCache_, presence.get());

  SaveTreeBuilder treeBuilder([] { return Blake3HashCalculator().CreateIncrementalHasher(); },
                              true, tempRoot, kTreeSpillThreshold);
  // Set before the pipeline runs, since folders can finish during the run. The captured writer
  // pointer must stay valid until the scope folder itself has been exited, which happens after
  // Run.
  treeBuilder.SetTreeFinalizedHandler(
      [manifestWriter](const std::string&, const std::string& treeHash, std::int32_t entryCount,
                       SaveTreeBuilder::TreePayloadRef payload) {
        // A spooled tree is passed on as a file path with its entry count; an inline payload is
        // moved out and must not be read afterwards.
        if (payload.IsExternal) {
          manifestWriter->AddTreeExternalSpool(treeHash, entryCount, payload.SpoolFilePath);
        } else {
          manifestWriter->AddTree(treeHash, std::move(payload.InlinePayload));
        }
      });
  CompactExecutor executor(chunkStore_, hashCalculator_, fileMetaCache_, manifestWriter, &chunker,
                           onNewChunk, validateExistingChunks, validated.get());
  CompactPipeline pipeline(&planner, &executor, maxDegreeOfParallelism, &treeBuilder);

  try {
    pipeline.Run(source, progress, stop);
    // The manifest will name these chunks: they must be on disk under their final names.
    chunkStore_->PublishPending();
  } catch (...) {
    // Run returns only after its workers ended, so nothing of this scan is still being stored.
    chunkStore_->DiscardPending();
    throw;
  }

  // The scope folder is exited by hand once the run is over, and its hash is asked for only after
  // that. A missing or blank hash throws, so no result is returned without one.
  treeBuilder.OnDirectoryExit(logical);
  std::string treeHash;
  if (!treeBuilder.TryGetTreeHash(logical, treeHash) || AsciiText::IsBlank(treeHash)) {
    throw InvalidOperationError("Failed to finalize tree hash for directory '" + logical + "'.");
  }

  const auto skipped = pipeline.SkipCounts();
  if (lineSink && !skipped.empty()) {
    lineSink("Skipped (detected only):");
    for (const auto& [reason, count] : skipped) {
      lineSink("  " + reason + ": " + std::to_string(count));
    }
  }
  // The directory total excludes the scope folder: with 4 directories found and the scope not
  // ignored it is 3, while an ignored scope leaves it at 4.
  return DirScanResult{logical,
                       treeHash,
                       pipeline.FilesFound(),
                       pipeline.DirectoriesFound() - (scopeReported ? 1 : 0),
                       pipeline.SymlinksFound(),
                       pipeline.BytesFound()};
}

// Probes the entry, returns early for a link, throws for a directory, and sends a regular file or
// hard link through planner and executor. The hash comes from the executor's completion callback,
// with cached metadata as the fallback.
ScopedSaveScanner::SingleEntryScanResult ScopedSaveScanner::ScanSingleEntry(
    const std::string& workspaceRoot, const std::string& scopeFilePath,
    ManifestDbSnapshotWriter* manifestWriter, int averageChunkSize, int minimumChunkSize,
    int maximumChunkSize, IProgressSink<SaveProgress>* progress, std::stop_token stop,
    bool validateExistingChunks, const NewChunkCallback& onNewChunk) {
  RequireArguments(workspaceRoot, manifestWriter);
  const std::string root = KovraPaths::NormalizeRoot(workspaceRoot);
  const std::string logical = ScopedLogicalPath::Normalize(scopeFilePath, false);
  if (logical.empty()) throw InvalidOperationError("Scoped file path must not be empty.");
  const auto ignore = KovraIgnoreConfig::Load(root);
  const std::string physical = KovraPaths::Combine(root, logical);

  const auto entry = WorkingFolderFileSource::ProbeSingleEntry(logical, physical);
  if (!entry) {
    throw FileNotFoundError("File not found: '" + logical + "' (physical='" + physical + "')");
  }
  // The probe has to come before the ignore test, because the entry's kind picks how the path is
  // matched: a link to a directory counts as a directory, other links as files.
  const bool folderLike = entry->Kind == WorkingFolderEntryKind::RealDirectory ||
                          entry->Kind == WorkingFolderEntryKind::SymlinkDirectory;
  if (ignore->IsIgnored(logical, folderLike ? IgnorePathKind::Directory : IgnorePathKind::File)) {
    throw InvalidOperationError("File is ignored by kovraignore: '" + logical + "'");
  }

  SingleEntryScanResult result;
  result.LogicalPath = logical;
  switch (entry->Kind) {
    case WorkingFolderEntryKind::RealDirectory:
      throw InvalidOperationError("Scoped file path points to a directory. Use --dir instead: '" +
                                  logical + "'");
    case WorkingFolderEntryKind::SymlinkFile:
    case WorkingFolderEntryKind::SymlinkDirectory:
    case WorkingFolderEntryKind::SymlinkUnknown:
      // A link is described and not stored: ContentHash stays unset and Bytes stays 0. A target
      // the probe did not supply becomes an empty text.
      result.Kind = entry->Kind;
      result.LinkKind = entry->Kind == WorkingFolderEntryKind::SymlinkFile        ? "file"
                        : entry->Kind == WorkingFolderEntryKind::SymlinkDirectory ? "directory"
                                                                                  : "unknown";
      result.LinkTarget = entry->LinkTarget.value_or("");
      return result;
    case WorkingFolderEntryKind::RegularFile:
    case WorkingFolderEntryKind::Hardlink:
      break;
    default:
      throw InvalidOperationError("Scoped file path points to an unsupported entry kind '" +
                                  std::to_string(static_cast<int>(entry->Kind)) + "': '" +
                                  logical + "'");
  }

  // Length and time come from the probe and are reused for the result, so Bytes and
  // LastWriteUtcTicks describe the entry as probed, even if the file changes later.
  const WorkingFolderFileItem item{logical, physical, entry->Length, entry->LastWriteTimeUtc};
  // For a file of 500 bytes the numbers are 0, 1, 0, 500 here and 1, 1, 500, 500 once its chunks
  // are published.
  ReportQuietly(progress, SaveProgress{0, 1, 0, item.Length, logical, true});

  const FastCdcChunker chunker(minimumChunkSize, averageChunkSize, maximumChunkSize);
  std::unique_ptr<FileSystemCasChunkPresence> presence;
  std::unique_ptr<HybridValidatedChunkSet> validated;
  if (validateExistingChunks) {
    presence = std::make_unique<FileSystemCasChunkPresence>(KovraPaths::GetCasStoreRoot(root),
                                                            kPresenceCapacity);
    validated = std::make_unique<HybridValidatedChunkSet>(
        KovraPaths::GetTempRoot(root), "scopedsave_validated_chunks",
        SpillBudget::GetAvailableMemoryBytesBestEffort());
  }
  CompactPlanner planner(fileMetaCache_, presence.get());
  CompactExecutor executor(chunkStore_, hashCalculator_, fileMetaCache_, manifestWriter, &chunker,
                           onNewChunk, validateExistingChunks, validated.get());
  std::string completedHash;
  executor.SetFileCompleted([&](std::string_view path, std::string_view contentHash,
                                std::int64_t, std::int64_t) {
    if (path == logical) completedHash = std::string(contentHash);
  });

  // Decided outside the try block: this scan has put nothing in the store yet, so a throw needs no
  // discard.
  const CompactPlanner::Decision decision = planner.ShouldProcess(item, stop);
  try {
    executor.ProcessFile(item, decision.MustProcess, decision.Cached, stop);
    chunkStore_->PublishPending();
  } catch (...) {
    chunkStore_->DiscardPending();
    throw;
  }
  ReportQuietly(progress, SaveProgress{1, 1, item.Length, item.Length, logical, true});

  // Fallback when the callback gave no hash: a processed file is looked up in the cache again, a
  // reused one takes the entry the planner returned. If neither helps, the scan throws rather than
  // return a blank hash.
  if (AsciiText::IsBlank(completedHash)) {
    if (decision.MustProcess) {
      if (const auto staged = fileMetaCache_->Get(logical, stop)) completedHash = staged->contentHash;
    } else if (decision.Cached) {
      completedHash = decision.Cached->contentHash;
    }
  }
  if (AsciiText::IsBlank(completedHash)) {
    throw InvalidOperationError("Failed to obtain content hash for '" + logical + "'.");
  }
  // A hard link is reported as RegularFile as well.
  result.Kind = WorkingFolderEntryKind::RegularFile;
  result.ContentHash = completedHash;
  result.Bytes = item.Length;
  result.LastWriteUtcTicks = item.LastWriteTimeUtc;
  return result;
}

}  // namespace kovra
