#include "core/extract/ExtractService.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbPath.h"
#include "core/cas/manifestdb/ManifestTreeEntryKind.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/extract/ExtractExecutor.h"
#include "core/extract/ExtractPipeline.h"

namespace kovra {
namespace {

void RequireText(std::string_view value, const char* name) {
  if (AsciiText::IsBlank(value)) {
    throw ArgumentNullError(fmt::format("The argument '{}' must not be blank.", name), name);
  }
}

std::optional<std::vector<std::string>> CleanList(
    const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return std::nullopt;
  std::vector<std::string> cleaned;
  for (const auto& path : *paths) {
    std::string normalized = ManifestDbPath::NormalizeRelPath(path);
    if (!normalized.empty()) cleaned.push_back(std::move(normalized));
  }
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// The snapshot's tree walk as file rows; folders are created and links remembered on the way.
Generator<ManifestFileRow> WalkSnapshot(ManifestDbReader* reader, ManifestSnapshotTreeMeta meta,
                                        ManifestDbSelection selection, bool createFolders,
                                        const ExtractExecutor* executor,
                                        const ConfinedDirectory* outputRoot,
                                        std::vector<ManifestSymlink>* links,
                                        std::stop_token stop) {
  auto entries = reader->EnumerateTreeEntries(meta.RootTreeHash, meta.CaseSensitive, selection,
                                              stop, meta.RecordedCounts);
  while (entries.Next()) {
    ThrowIfCancellationRequested(stop);
    ManifestTreeEntryRow& entry = entries.Current();
    switch (entry.Kind) {
      case ManifestTreeEntryKind::File: {
        ManifestFileRow row{std::move(entry.RelativePath), entry.Bytes,
                            entry.ContentHash.value_or("")};
        co_yield std::move(row);
        break;
      }
      case ManifestTreeEntryKind::Directory:
        if (createFolders && !entry.RelativePath.empty()) {
          executor->ExecuteOneDirectory(entry.RelativePath, *outputRoot);
        }
        break;
      case ManifestTreeEntryKind::Symlink:
        links->push_back({std::move(entry.RelativePath), entry.LinkKind.value_or(""),
                          entry.LinkTarget.value_or("")});
        break;
      default:
        throw InvalidDataError(
            fmt::format("Unknown tree entry kind '{}'.", static_cast<int>(entry.Kind)));
    }
  }
}

}  // namespace

ExtractService::ExtractService(const IChunkStore* chunkStore) : chunkStore_(chunkStore) {
  if (chunkStore_ == nullptr) {
    throw ArgumentNullError("The chunk store must not be null.", "chunkStore");
  }
}

ManifestDbSelection ExtractService::BuildSelection(
    const std::optional<std::vector<std::string>>& files,
    const std::optional<std::vector<std::string>>& dirs) {
  return ManifestDbSelection{CleanList(files), CleanList(dirs)};
}

void ExtractService::ExtractSelected(const std::string& manifestDbPath,
                                     const ManifestSnapshotRef& snapshot,
                                     const std::optional<std::vector<std::string>>& files,
                                     const std::optional<std::vector<std::string>>& dirs,
                                     const std::string& outputRoot, int maxDegreeOfParallelism,
                                     IProgressSink<ExtractProgress>* progress,
                                     std::stop_token stop) {
  RequireText(manifestDbPath, "manifestDbPath");
  RequireText(outputRoot, "outputRoot");
  if (maxDegreeOfParallelism < 1) {
    throw ArgumentOutOfRangeError("maxDegreeOfParallelism must be at least 1.",
                                  "maxDegreeOfParallelism");
  }
  ThrowIfCancellationRequested(stop);
  const std::string dbPath = std::filesystem::absolute(manifestDbPath).lexically_normal().string();
  const std::string outputPath = std::filesystem::absolute(outputRoot).lexically_normal().string();
  std::error_code error;
  if (!std::filesystem::exists(dbPath, error)) {
    throw FileNotFoundError(fmt::format("manifest.db not found at '{}'.", dbPath));
  }

  ManifestDbReader reader(dbPath);
  const ManifestSnapshotTreeMeta meta = reader.GetSnapshotTreeMeta(snapshot.Seq, stop);
  if (meta.Status && *meta.Status != 1) {
    throw InvalidOperationError(fmt::format("Snapshot '{}' is not completed (status={}).",
                                            meta.SnapshotId, *meta.Status));
  }

  if (AsciiText::IsBlank(meta.RootTreeHash)) {
    throw InvalidOperationError("Snapshot has no root_tree_hash (manifest DB entry is incomplete).");
  }
  // A row whose trees hold other counts than it records is damaged: nothing is written from it.
  reader.RequireRecordedCounts(snapshot.Seq, stop);

  // A requested path the snapshot does not hold is skipped and reported by the pipeline, not an
  // error: the other paths are extracted.
  const ManifestDbSelection selection = BuildSelection(files, dirs);
  std::filesystem::create_directories(outputPath, error);
  // The output is the run's own, empty when it starts, and nothing else removes its folders while
  // the run lasts: they are kept open, and files are created under their names.
  const ConfinedDirectory root(outputPath, ConfinedDirectory::LinkMeaning::BlockedForSafety,
                               ConfinedDirectory::FolderKeeping::KeepOpened);
  const ExtractExecutor executor(chunkStore_, ExtractExecutor::FileWriting::CreateNew);
  ExtractPipeline pipeline(&reader, &executor, maxDegreeOfParallelism, progress);
  const bool createFolders = selection.IsEmpty() || (selection.Dirs && !selection.Dirs->empty());

  std::vector<ManifestSymlink> links;
  pipeline.ExtractFiles(WalkSnapshot(&reader, meta, selection, createFolders, &executor, &root,
                                     &links, stop),
                        selection, meta.CaseSensitive, root, stop);
  for (const auto& link : links) {
    ThrowIfCancellationRequested(stop);
    executor.ExecuteOneSymlink(link, root, stop);
  }
}

}  // namespace kovra
