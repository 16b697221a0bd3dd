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
#include "core/extract/ExtractExecutor.h"
#include "core/extract/ExtractPipeline.h"
#include "core/extract/ExtractService.h"
#include "core/restore/RestoreIncludePaths.h"
#include "core/restore/RestoreRollback.h"
#include "core/restore/RestoreRunJournal.h"
#include "core/restore/RestoreStashOps.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using EntryType = ConfinedDirectory::EntryType;

void RequireText(std::string_view value, const char* name) {
  if (AsciiText::IsBlank(value)) {
    throw ArgumentNullError(fmt::format("The argument '{}' must not be blank.", name), name);
  }
}

// The working-folder side of one run: the stash, the journal, and the steps that keep both. Every
// step is journaled before it is taken (RestoreRunJournal).
class RestoreRun {
 public:
  RestoreRun(const ConfinedDirectory& workspace, RestoreRunJournal& journal, std::string stash)
      : workspace_(workspace), journal_(journal), stash_(std::move(stash)) {}

  // Refuses paths that are not plain names or that lie in the repository folder.
  void CheckTarget(std::string_view relativePath) const {
    const auto segments = ConfinedDirectory::SplitChecked(relativePath);
    if (segments.empty() || RestoreStashOps::IsInRepositoryFolder(relativePath)) {
      throw InvalidOperationError(fmt::format(
          "The path '{}' is blocked for safety: a snapshot entry may not be restored into the "
          "repository folder or onto the workspace root.",
          workspace_.FullPath(relativePath)));
    }
  }

  // Makes every ancestor of `relativePath` a real folder: a missing one is created, anything
  // else standing there (a link, to a folder too, or a file) is stashed and replaced.
  void EnsureRealParents(std::string_view relativePath) {
    const std::string parent = RestoreStashOps::ParentOf(relativePath);
    if (parent.empty() || parent == lastEnsuredParent_) return;
    std::string prefix;
    for (const auto& segment : ConfinedDirectory::SplitChecked(parent)) {
      prefix = prefix.empty() ? segment : prefix + "/" + segment;
      EnsureRealFolder(prefix);
    }
    lastEnsuredParent_ = parent;
  }

  // A folder made where an occupant was stashed is not journaled on its own: undoing the move
  // removes it (once it is empty again) before the occupant comes back.
  void EnsureRealFolder(const std::string& relativePath) {
    const EntryType type = workspace_.TypeOf(relativePath);
    if (type == EntryType::Directory) return;
    if (type == EntryType::None) {
      RecordCreation(relativePath, true);
    } else {
      Stash(relativePath);
    }
    workspace_.TryCreateDirectory(relativePath);
  }

  // Makes way for a file or link at `relativePath`: its occupant is moved aside, or the entry
  // about to be made where nothing stands is journaled.
  void ClearForEntry(const std::string& relativePath) {
    const EntryType type = workspace_.TypeOf(relativePath);
    if (type == EntryType::Directory) {
      throw InvalidOperationError(
          fmt::format("Cannot restore '{}' because a real directory exists at '{}'.",
                      relativePath, workspace_.FullPath(relativePath)));
    }
    if (type == EntryType::None) {
      RecordCreation(relativePath, false);
    } else {
      Stash(relativePath);
    }
  }

  const std::string& StashFolder() const noexcept { return stash_; }

 private:
  void RecordCreation(std::string_view relativePath, bool isDirectory) {
    journal_.Add(RestoreMovedItem{workspace_.FullPath(relativePath), "", isDirectory});
  }

  void Stash(const std::string& relativePath) {
    const std::string stashPath = stash_ + "/" + relativePath;
    workspace_.OpenDirectory(RestoreStashOps::ParentOf(stashPath), true);
    RestoreStashOps::MovePathToStash(workspace_, relativePath, stashPath, journal_);
    lastEnsuredParent_.clear();
  }

  const ConfinedDirectory& workspace_;
  RestoreRunJournal& journal_;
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
  const ConfinedDirectory workspace(w);
  RestoreRunJournal journal(workspace, RestoreRollback::JournalOf(workspace, runId));
  RestoreRun run(workspace, journal, RestoreRollback::StashFolderOf(workspace, runId));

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
    }
    // The stash holds the only copy of what was replaced: the restored entries must be on the disk
    // before it goes, or a crash right after could lose both. One syncfs flushes them all.
    ThrowIfCancellationRequested(stop);
    DurableFiles::SyncFileSystem(w);
    // From here on a killed run is finished by the next command, not undone.
    journal.MarkFinished();
  } catch (...) {
    failure = std::current_exception();
  }

  if (!failure) {
    RestoreRollback::RemoveRun(workspace, runId);
    return;
  }
  // A failed undo keeps the stash and the journal and replaces the failure; the next command that
  // takes the lock tries again, and saves refuse until one succeeds.
  RestoreRollback::UndoRun(workspace, runId);
  std::rethrow_exception(failure);
}

}  // namespace kovra
