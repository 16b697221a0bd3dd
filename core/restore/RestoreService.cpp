#include "core/restore/RestoreService.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/ConfinedDirectory.h"
#include "core/common/DurableFiles.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/SafeFs.h"
#include "core/extract/ExtractExecutor.h"
#include "core/extract/ExtractPipeline.h"
#include "core/extract/ExtractService.h"
#include "core/restore/RestoreIncludePaths.h"
#include "core/restore/RestoreMovedStore.h"
#include "core/restore/RestoreStashOps.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using EntryType = ConfinedDirectory::EntryType;

constexpr std::string_view kRepositoryFolder = ".kovra";

void RequireText(std::string_view value, const char* name) {
  if (AsciiText::IsBlank(value)) {
    throw ArgumentNullError(fmt::format("The argument '{}' must not be blank.", name), name);
  }
}

std::string ParentOf(std::string_view relativePath) {
  const auto slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(relativePath.substr(0, slash));
}

// The working-folder side of one run: the stash, the journal, and the steps that keep both.
class RestoreRun {
 public:
  RestoreRun(const ConfinedDirectory& workspace, RestoreMovedStore& journal, std::string stash)
      : workspace_(workspace), journal_(journal), stash_(std::move(stash)) {}

  // Refuses paths that are not plain names or that lie in the repository folder.
  void CheckTarget(std::string_view relativePath) const {
    const auto segments = ConfinedDirectory::SplitChecked(relativePath);
    if (segments.empty() || segments.front() == kRepositoryFolder) {
      throw InvalidOperationError(fmt::format(
          "The path '{}' is blocked for safety: a snapshot entry may not be restored into the "
          "repository folder or onto the workspace root.",
          workspace_.FullPath(relativePath)));
    }
  }

  // Makes every ancestor of `relativePath` a real folder: a missing one is created, anything
  // else standing there (a link, to a folder too, or a file) is stashed and replaced.
  void EnsureRealParents(std::string_view relativePath) {
    const std::string parent = ParentOf(relativePath);
    if (parent.empty() || parent == lastEnsuredParent_) return;
    std::string prefix;
    for (const auto& segment : ConfinedDirectory::SplitChecked(parent)) {
      prefix = prefix.empty() ? segment : prefix + "/" + segment;
      EnsureRealFolder(prefix);
    }
    lastEnsuredParent_ = parent;
  }

  void EnsureRealFolder(const std::string& relativePath) {
    const EntryType type = workspace_.TypeOf(relativePath);
    if (type == EntryType::Directory) return;
    if (type != EntryType::None) Stash(relativePath);
    if (workspace_.TryCreateDirectory(relativePath)) RecordCreated(relativePath, true);
  }

  // Moves the occupant of `relativePath` (when there is one) aside for a file or link.
  void ClearForEntry(const std::string& relativePath) {
    const EntryType type = workspace_.TypeOf(relativePath);
    if (type == EntryType::Directory) {
      throw InvalidOperationError(
          fmt::format("Cannot restore '{}' because a real directory exists at '{}'.",
                      relativePath, workspace_.FullPath(relativePath)));
    }
    if (type != EntryType::None) Stash(relativePath);
  }

  void RecordCreated(std::string_view relativePath, bool isDirectory) {
    journal_.Add(RestoreMovedItem{workspace_.FullPath(relativePath), "", isDirectory});
  }

  // Undoes the journal newest first; a failed move back ends it with that failure.
  void Rollback() {
    auto items = journal_.EnumerateReverse();
    while (items.Next()) {
      const RestoreMovedItem& item = items.Current();
      const std::string target = RestoreStashOps::ToRelative(workspace_, item.TargetPath);
      RestoreStashOps::TryDeletePathBestEffort(workspace_, target);
      if (item.IsCreation()) continue;
      const std::string stash = RestoreStashOps::ToRelative(workspace_, item.StashPath);
      if (workspace_.TypeOf(stash) != EntryType::None) {
        RestoreStashOps::MoveFromStashBack(workspace_, item);
      }
    }
  }

  void DeleteStash() const noexcept {
    workspace_.DeleteTree(stash_);
    workspace_.TryRemoveEmptyDirectory(ParentOf(stash_));
  }

  const std::string& StashFolder() const noexcept { return stash_; }

 private:
  void Stash(const std::string& relativePath) {
    const std::string stashPath = stash_ + "/" + relativePath;
    workspace_.OpenDirectory(ParentOf(stashPath), true);
    RestoreStashOps::MovePathToStash(workspace_, relativePath, stashPath, journal_);
    lastEnsuredParent_.clear();
  }

  const ConfinedDirectory& workspace_;
  RestoreMovedStore& journal_;
  std::string stash_;
  std::string lastEnsuredParent_;
};

// The file rows of the selection, each one's path cleared (occupant stashed) and journaled
// before the row goes on to a writer.
Generator<ManifestFileRow> FilesWithStash(ManifestDbReader* reader, std::int64_t seq,
                                          ManifestDbSelection selection,
                                          std::optional<std::vector<std::string>> includes,
                                          RestoreRun* run, std::stop_token stop) {
  auto rows = reader->EnumerateFilesFromTree(seq, selection, stop, true);
  while (rows.Next()) {
    ThrowIfCancellationRequested(stop);
    ManifestFileRow& row = rows.Current();
    if (includes && !RestoreIncludePaths::IsIncluded(row.RelativePath, *includes)) continue;
    run->CheckTarget(row.RelativePath);
    run->EnsureRealParents(row.RelativePath);
    run->ClearForEntry(row.RelativePath);
    run->RecordCreated(row.RelativePath, false);
    ManifestFileRow next = std::move(row);
    co_yield std::move(next);
  }
}

}  // namespace

RestoreService::RestoreService(const IChunkStore* chunkStore) : chunkStore_(chunkStore) {
  if (chunkStore_ == nullptr) {
    throw ArgumentNullError("The chunk store must not be null.", "chunkStore");
  }
}

void RestoreService::RestoreFromManifestDb(
    const std::string& workspaceRoot, const std::string& manifestDbPath,
    const ManifestSnapshotRef& snapshot, const std::optional<std::vector<std::string>>& includePaths,
    int maxDegreeOfParallelism, IProgressSink<ExtractProgress>* progress, std::stop_token stop) {
  RequireText(workspaceRoot, "workspaceRoot");
  RequireText(manifestDbPath, "manifestDbPath");
  if (maxDegreeOfParallelism < 1) {
    throw ArgumentOutOfRangeError("maxDegreeOfParallelism must be at least 1.",
                                  "maxDegreeOfParallelism");
  }
  ThrowIfCancellationRequested(stop);
  const std::string w = KovraPaths::NormalizeRoot(workspaceRoot);
  std::error_code error;
  if (!fs::is_directory(KovraPaths::GetKovraRoot(w), error)) {
    throw InvalidOperationError(fmt::format("Not a Kovra workspace: '{}'.", w));
  }
  const std::string dbPath = KovraPaths::ToFullPathIfRelative(w, manifestDbPath);
  if (!fs::exists(dbPath, error)) {
    throw FileNotFoundError(fmt::format("manifest.db not found: '{}'.", dbPath));
  }

  std::optional<std::vector<std::string>> includes;
  if (includePaths) includes = RestoreIncludePaths::NormalizeNonNull(*includePaths);
  ManifestDbSelection selection;
  if (includes) {
    const auto built = RestoreIncludePaths::BuildDbSelection(includes);
    if (!built.AnySelected) return;
    selection = built.Selection;
    if (std::find(includes->begin(), includes->end(), ".") != includes->end()) {
      includes.reset();
    }
  }

  ManifestDbReader reader(dbPath);
  const ManifestSnapshotTreeMeta meta = reader.GetSnapshotTreeMeta(snapshot.Seq, stop);
  if (meta.Status && *meta.Status != 1) {
    throw InvalidOperationError(fmt::format("Snapshot '{}' is not completed (status={}).",
                                            meta.SnapshotId, *meta.Status));
  }
  if (AsciiText::IsBlank(meta.RootTreeHash)) {
    throw InvalidOperationError(
        fmt::format("Snapshot '{}' does not have root_tree_hash.", meta.SnapshotId));
  }
  // A path that matches nothing is not found: refused before the working folder is touched.
  if (includes) {
    RequestedPathCheck::RequireMatched(reader, meta, RestoreIncludePaths::Requests(*includes),
                                       stop);
  }
  RestoreSafeFromDb(w, reader, snapshot.Seq, selection, meta.CaseSensitive, maxDegreeOfParallelism,
                    includes, progress, stop);
}

void RestoreService::RestoreSafeFromDb(const std::string& workspaceRoot,
                                       ManifestDbReader& reader, std::int64_t seq,
                                       const ManifestDbSelection& selection, bool caseSensitive,
                                       int maxDegreeOfParallelism,
                                       const std::optional<std::vector<std::string>>& includes,
                                       IProgressSink<ExtractProgress>* progress,
                                       std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  // A row whose trees hold other counts than it records is damaged: nothing is restored from it.
  reader.RequireRecordedCounts(seq, stop);
  const std::string w = KovraPaths::NormalizeRoot(workspaceRoot);
  const std::string runId = KovraSnapshotIdGenerator::CreateForKey("<global>");
  const std::string journalFolder =
      KovraPaths::Combine(KovraPaths::Combine(KovraPaths::GetTempRoot(w), "restore-moved"), runId);
  const ConfinedDirectory workspace(w);
  RestoreMovedStore journal(KovraPaths::Combine(journalFolder, "moved.sqlite"),
                            kJournalInitialCapacity);
  RestoreRun run(workspace, journal, std::string(kRepositoryFolder) + "/tmp/restore-stash/" + runId);

  std::exception_ptr failure;
  try {
    workspace.OpenDirectory(run.StashFolder(), true);

    auto dirs = reader.EnumerateDirsFromTree(seq, selection, stop, true);
    while (dirs.Next()) {
      ThrowIfCancellationRequested(stop);
      const std::string& path = dirs.Current().RelativePath;
      if (includes && !RestoreIncludePaths::IsIncluded(path, *includes)) continue;
      run.CheckTarget(path);
      run.EnsureRealParents(path);
      run.EnsureRealFolder(path);
    }

    const ExtractExecutor executor(chunkStore_);
    ExtractPipeline pipeline(&reader, &executor, maxDegreeOfParallelism, progress);
    pipeline.ExtractFiles(FilesWithStash(&reader, seq, selection, includes, &run, stop), selection,
                          caseSensitive, workspace, stop);

    auto links = reader.EnumerateSymlinksFromTree(seq, selection, stop, true);
    while (links.Next()) {
      ThrowIfCancellationRequested(stop);
      const ManifestSymlinkRow& link = links.Current();
      if (includes && !RestoreIncludePaths::IsIncluded(link.RelativePath, *includes)) continue;
      run.CheckTarget(link.RelativePath);
      run.EnsureRealParents(link.RelativePath);
      run.ClearForEntry(link.RelativePath);
      executor.ExecuteOneSymlink({link.RelativePath, link.LinkKind, link.LinkTarget}, workspace,
                                 stop);
      run.RecordCreated(link.RelativePath, false);
    }
    // The stash holds the only copy of what was replaced: the restored entries must be on the disk
    // before it goes, or a crash right after could lose both. One syncfs flushes them all.
    ThrowIfCancellationRequested(stop);
    DurableFiles::SyncFileSystem(w);
  } catch (...) {
    failure = std::current_exception();
  }

  std::exception_ptr rollbackFailure;
  if (failure) {
    try {
      run.Rollback();
    } catch (...) {
      rollbackFailure = std::current_exception();
    }
  }
  if (!rollbackFailure) run.DeleteStash();
  journal.Dispose();
  SafeFs::DeleteTreeNoFollowSymlink(journalFolder);
  std::error_code ignored;
  fs::remove(fs::path(journalFolder).parent_path(), ignored);
  if (rollbackFailure) std::rethrow_exception(rollbackFailure);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kovra
