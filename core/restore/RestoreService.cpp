#include "core/restore/RestoreService.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestTreeEntryKind.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/extract/ExtractExecutor.h"
#include "core/extract/ExtractPipeline.h"
#include "core/extract/ExtractService.h"
#include "core/restore/RestoreInPlaceCheck.h"
#include "core/restore/RestoreIncludePaths.h"
#include "core/restore/RestoreRollback.h"
#include "core/restore/RestoreRunJournal.h"
#include "core/restore/RestoreStashOps.h"
#include "core/restore/RestoreUndoReport.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using EntryType = ConfinedDirectory::EntryType;

void RequireText(std::string_view value, const char* name) {
  if (AsciiText::IsBlank(value)) {
    throw ArgumentNullError(fmt::format("The argument '{}' must not be blank.", name), name);
  }
}

// The length of a BLAKE3 digest in hex, as manifest rows give a file's content.
constexpr std::size_t kContentHashDigits = 64;

// The working-folder side of one run: the stash, the journal, and the steps that keep both. Every
// step is journaled before it is taken (RestoreRunJournal).
class RestoreRun {
 public:
  RestoreRun(const ConfinedDirectory& workspace, RestoreRunJournal& journal, std::string stash)
      : workspace_(workspace), journal_(journal), stash_(std::move(stash)) {}

  // Refuses paths that are not plain names or that lie in the repository folder.
  void CheckTarget(std::string_view relativePath) const {
    const auto segments = ConfinedDirectory::SplitChecked(relativePath);
    if (segments.empty() || RepositoryFolders::IsInRepositoryFolder(relativePath)) {
      throw InvalidOperationError(fmt::format(
          "The path '{}' is blocked for safety: a snapshot entry may not be restored into the "
          "repository folder or onto the workspace root.",
          workspace_.FullPath(relativePath)));
    }
  }

  // Makes every ancestor of `relativePath` a real folder: a missing one is created, anything
  // else standing there (a link, to a folder too, or a file) is stashed and replaced.
  void EnsureRealParents(std::string_view relativePath) {
    EnsureRealFolders(RestoreStashOps::ParentOf(relativePath));
  }

  // Makes `folder` and every ancestor of it a real folder, as EnsureRealParents. The folders of
  // the last path made real are not looked at again: the run never takes a real folder away, and
  // the passes meet a folder's paths one after another, so most paths share them.
  void EnsureRealFolders(std::string_view folder) {
    if (folder.empty()) return;
    std::size_t shared = 0;
    while (shared < folder.size() && shared < ensuredFolder_.size() &&
           folder[shared] == ensuredFolder_[shared]) {
      ++shared;
    }
    const auto endsSegment = [](std::string_view path, std::size_t at) {
      return at == path.size() || path[at] == '/';
    };
    while (shared > 0 && !(endsSegment(folder, shared) && endsSegment(ensuredFolder_, shared))) {
      --shared;
    }
    if (shared == folder.size()) return;
    std::string prefix(folder.substr(0, shared));
    const std::size_t rest = shared == 0 ? 0 : shared + 1;
    for (const auto& segment : ConfinedDirectory::SplitChecked(folder.substr(rest))) {
      prefix = prefix.empty() ? segment : prefix + "/" + segment;
      EnsureRealFolder(prefix);
    }
    ensuredFolder_ = folder;
  }

  // A folder is journaled once made, with its identity, and whether an occupant was stashed for it.
  void EnsureRealFolder(const std::string& relativePath) {
    const EntryType type = TypeAt(relativePath);
    if (type == EntryType::Directory) return;
    const bool replaces = type != EntryType::None;
    if (replaces) Stash(relativePath);
    changed_ = true;
    if (workspace_.TryCreateDirectory(relativePath)) RecordMade(relativePath, replaces);
  }

  // Makes way for a file or link at `relativePath`: its occupant is moved aside, or the entry
  // about to be made where nothing stands is journaled. True when an occupant was moved aside.
  bool ClearForEntry(const std::string& relativePath) {
    const EntryType type = TypeAt(relativePath);
    if (type == EntryType::Directory) {
      throw InvalidOperationError(
          fmt::format("Cannot restore '{}' because a real directory exists at '{}'.",
                      relativePath, workspace_.FullPath(relativePath)));
    }
    changed_ = true;
    if (type == EntryType::None) {
      journal_.Add(RestoreMovedItem{workspace_.FullPath(relativePath), "", false});
      return false;
    }
    Stash(relativePath);
    return true;
  }

  // Journals the content the file at `relativePath` is about to be written with (BLAKE3 in hex),
  // when the row gives one.
  void ExpectContent(const std::string& relativePath, const std::string& contentHash) {
    if (const auto expected = ExpectedContent(relativePath, contentHash)) journal_.Add(*expected);
  }

  // Journals a file about to be written where the in-place check found nothing in a real folder,
  // and its content, as ClearForEntry and ExpectContent do, with one write: that look at the
  // path, from its folder found once, stands for ClearForEntry's and EnsureRealParents'. The
  // run never takes a real folder away, and the writer's rename replaces whatever came since, as
  // it would after ClearForEntry's own look.
  void ExpectNewFile(const std::string& relativePath, const std::string& contentHash) {
    changed_ = true;
    std::vector<RestoreMovedItem> steps{{workspace_.FullPath(relativePath), "", false}};
    if (auto expected = ExpectedContent(relativePath, contentHash)) {
      steps.push_back(std::move(*expected));
    }
    journal_.Add(std::span<const RestoreMovedItem>(steps));
  }

  // Remembers, for the writer's thread that will report the file written, whether its occupant
  // was moved aside.
  void AwaitWrite(const std::string& relativePath, bool replaces) {
    if (!replaces) return;
    const std::lock_guard lock(awaitingLock_);
    replacingWrites_.insert(relativePath);
  }

  // Journals the identity of the file a writer has just put at `relativePath`. Any thread.
  void RecordWritten(const std::string& relativePath) {
    bool replaces = false;
    {
      const std::lock_guard lock(awaitingLock_);
      replaces = replacingWrites_.erase(relativePath) > 0;
    }
    RecordMade(relativePath, replaces);
  }

  // Journals the identity of the entry the run made at `relativePath`; nothing when it is gone
  // already. Any thread.
  void RecordMade(const std::string& relativePath, bool replaces) {
    std::string leaf;
    const HeldFolder folder = Reaching().HoldParent(relativePath, false, leaf);
    const auto identity = RestoreEntryIdentity::At(folder.Fd(), leaf.c_str());
    if (!identity) {
      if (errno == ENOENT) return;
      FileErrors::ThrowForErrno(errno, "look at the restored entry",
                                workspace_.FullPath(relativePath));
    }
    RestoreMovedItem made{workspace_.FullPath(relativePath), "", identity->IsFolder(), identity};
    made.ReplacesStashed = replaces;
    journal_.Add(made);
  }

  // For the folder and file passes: `kept`, the workspace with its folders kept open, through
  // which entries are looked at and files checked and written, each from its folder found once,
  // until DropKeptFolders. The run stashes only what is not a folder, so it removes no folder
  // while they are kept.
  void UseKeptFolders(const ConfinedDirectory& kept) noexcept { kept_ = &kept; }
  void DropKeptFolders() noexcept { kept_ = nullptr; }

  // Notes that the file at `relativePath`, the row just handed on, already holds its row's
  // content and stays as it is: nothing is moved, written or journaled for it.
  void LeaveInPlace(const std::string& relativePath) {
    leftInPlace_ = relativePath;
    hasLeftInPlace_ = true;
  }
  // Whether the run left the file of `row` in place; asked once per row, right after the row
  // was handed on.
  bool TakeLeftInPlace(const ManifestFileRow& row) {
    const bool left = hasLeftInPlace_ && leftInPlace_ == row.RelativePath;
    hasLeftInPlace_ = false;
    return left;
  }

  const std::string& StashFolder() const noexcept { return stash_; }
  // Whether the run moved anything aside or made, or was about to make, any entry: if not, the
  // working folder is as it found it and the stash is empty.
  bool Changed() const noexcept { return changed_; }

 private:
  const ConfinedDirectory& Reaching() const noexcept { return kept_ ? *kept_ : workspace_; }

  // What stands at `relativePath`, without following a link. With the kept root its ancestors
  // must be real folders already (EnsureRealParents), and its folder is found without a walk.
  EntryType TypeAt(const std::string& relativePath) const {
    if (!kept_) return workspace_.TypeOf(relativePath);
    std::string leaf;
    const HeldFolder folder = kept_->HoldParent(relativePath, false, leaf);
    struct stat info {};
    if (::fstatat(folder.Fd(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return EntryType::None;
      FileErrors::ThrowForErrno(errno, "look at the entry", workspace_.FullPath(relativePath));
    }
    if (S_ISDIR(info.st_mode)) return EntryType::Directory;
    if (S_ISREG(info.st_mode)) return EntryType::File;
    if (S_ISLNK(info.st_mode)) return EntryType::Symlink;
    return EntryType::Other;
  }

  std::optional<RestoreMovedItem> ExpectedContent(const std::string& relativePath,
                                                  const std::string& contentHash) const {
    if (contentHash.size() != kContentHashDigits || !AsciiText::IsHex(contentHash)) return {};
    RestoreMovedItem expected{workspace_.FullPath(relativePath), "", false};
    expected.ContentHash = contentHash;
    return expected;
  }

  void Stash(const std::string& relativePath) {
    const std::string stashPath = stash_ + "/" + relativePath;
    workspace_.OpenDirectory(RestoreStashOps::ParentOf(stashPath), true);
    RestoreStashOps::MovePathToStash(workspace_, relativePath, stashPath, journal_);
    ensuredFolder_.clear();
  }

  const ConfinedDirectory& workspace_;
  RestoreRunJournal& journal_;
  std::string stash_;
  std::string ensuredFolder_;
  bool changed_ = false;  // set on the passes' thread only
  const ConfinedDirectory* kept_ = nullptr;
  std::string leftInPlace_;
  bool hasLeftInPlace_ = false;
  std::mutex awaitingLock_;
  std::unordered_set<std::string> replacingWrites_;
};

// Journals each file the pipeline's writers report written, then passes the report on. The
// pipeline reports a file found from its producer (the restore's own thread) and a file written
// from the writer that wrote it, so a report from any other thread is a file written. A report
// must not throw: a file that cannot be journaled stops the pipeline through `stop`, and
// ThrowIfFailed raises its failure afterwards.
class WrittenFilesJournal final : public IProgressSink<ExtractProgress> {
 public:
  WrittenFilesJournal(RestoreRun& run, IProgressSink<ExtractProgress>* next, std::stop_source& stop)
      : run_(run), next_(next), stop_(stop), producer_(std::this_thread::get_id()) {}

  void Report(const ExtractProgress& value) override {
    if (std::this_thread::get_id() != producer_) {
      try {
        run_.RecordWritten(value.CurrentItem);
      } catch (...) {
        const std::lock_guard lock(lock_);
        if (!failure_) failure_ = std::current_exception();
        stop_.request_stop();
      }
    }
    if (next_ != nullptr) next_->Report(value);
  }

  void ThrowIfFailed() {
    const std::lock_guard lock(lock_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  RestoreRun& run_;
  IProgressSink<ExtractProgress>* next_;
  std::stop_source& stop_;
  const std::thread::id producer_;
  std::mutex lock_;
  std::exception_ptr failure_;
};

// The folders and links of the selection that `includes`, when given, keeps, in the walk's order.
struct FoldersAndLinks {
  std::vector<std::string> Folders;
  std::vector<ManifestSymlinkRow> Links;
};

// Walks the snapshot once for the folder pass and the links pass while a thread of its own
// checks the counts the snapshot's row records, so the two walks take the time of one. Only
// reads: the count check's failure is raised first, as when it ran alone, then the walk's.
FoldersAndLinks ListCheckedFoldersAndLinks(ManifestDbReader& reader, std::int64_t seq,
                                           const ManifestDbSelection& selection,
                                           const std::optional<std::vector<std::string>>& includes,
                                           std::stop_token stop) {
  FoldersAndLinks listed;
  std::exception_ptr walkFailure;
  WorkerGroup countCheck("restore", stop);
  countCheck.Start([&reader, seq](std::stop_token token) {
    reader.RequireRecordedCounts(seq, token);
  });
  try {
    const ManifestSnapshotTreeMeta meta = reader.GetSnapshotTreeMeta(seq, stop);
    auto entries = reader.EnumerateTreeEntries(meta.RootTreeHash, meta.CaseSensitive, selection,
                                               stop, meta.RecordedCounts);
    while (entries.Next()) {
      ThrowIfCancellationRequested(stop);
      ManifestTreeEntryRow& entry = entries.Current();
      if (entry.Kind == ManifestTreeEntryKind::File || entry.RelativePath.empty()) continue;
      if (includes && !RestoreIncludePaths::IsIncluded(entry.RelativePath, *includes)) continue;
      if (entry.Kind == ManifestTreeEntryKind::Symlink) {
        listed.Links.push_back({std::move(entry.RelativePath), entry.LinkKind.value_or(""),
                                entry.LinkTarget.value_or("")});
      } else {
        listed.Folders.push_back(std::move(entry.RelativePath));
      }
    }
  } catch (...) {
    walkFailure = std::current_exception();
  }
  countCheck.Join();
  if (walkFailure) std::rethrow_exception(walkFailure);
  return listed;
}

// The rows of `rows` that `includes`, when given, keeps.
Generator<ManifestFileRow> IncludedFiles(Generator<ManifestFileRow> rows,
                                         std::optional<std::vector<std::string>> includes) {
  while (rows.Next()) {
    ManifestFileRow& row = rows.Current();
    if (includes && !RestoreIncludePaths::IsIncluded(row.RelativePath, *includes)) continue;
    ManifestFileRow next = std::move(row);
    co_yield std::move(next);
  }
}

// The file rows of the selection, as `check` found them: a row whose file the folder already
// holds is left in place, every other row's path is cleared (occupant stashed) and journaled
// before the row goes on to a writer (where the check found nothing, at once). Clearing a path never takes a real folder away, so what the
// check found held for a later row stays so.
Generator<ManifestFileRow> FilesWithStash(RestoreInPlaceCheck* check, RestoreRun* run,
                                          std::stop_token stop) {
  while (std::optional<RestoreInPlaceCheck::CheckedRow> checked = check->Next()) {
    ThrowIfCancellationRequested(stop);
    ManifestFileRow& row = checked->Row;
    run->CheckTarget(row.RelativePath);
    switch (checked->Found) {
      case RestoreInPlaceCheck::Finding::Held:
        run->LeaveInPlace(row.RelativePath);
        break;
      case RestoreInPlaceCheck::Finding::Absent:
        run->ExpectNewFile(row.RelativePath, row.ContentHash);
        break;
      case RestoreInPlaceCheck::Finding::Other:
        run->EnsureRealParents(row.RelativePath);
        run->AwaitWrite(row.RelativePath, run->ClearForEntry(row.RelativePath));
        run->ExpectContent(row.RelativePath, row.ContentHash);
        break;
    }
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
    const ManifestSnapshotRef& snapshot,
    const std::optional<std::vector<std::string>>& includePaths, int maxDegreeOfParallelism,
    IProgressSink<ExtractProgress>* progress, IProgressSink<RestoreUndoProgress>* undoProgress,
    std::stop_token stop) {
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
                    includes, progress, undoProgress, stop);
}

void RestoreService::RestoreSafeFromDb(const std::string& workspaceRoot, ManifestDbReader& reader,
                                       std::int64_t seq, const ManifestDbSelection& selection,
                                       bool caseSensitive, int maxDegreeOfParallelism,
                                       const std::optional<std::vector<std::string>>& includes,
                                       IProgressSink<ExtractProgress>* progress,
                                       IProgressSink<RestoreUndoProgress>* undoProgress,
                                       std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  const std::string w = KovraPaths::NormalizeRoot(workspaceRoot);
  // Stopped by the caller, or by a written file that could not be journaled.
  std::stop_source runStop;
  const std::stop_callback forwardStop(stop, [&] { runStop.request_stop(); });
  stop = runStop.get_token();
  // The working folder with its folders kept open through the folder and file passes. The check
  // of the files it already holds only reads, so it starts at once and runs beside the count
  // check and the folder pass.
  std::optional<ConfinedDirectory> kept(std::in_place, w,
                                        ConfinedDirectory::LinkMeaning::BlockedForSafety,
                                        ConfinedDirectory::FolderKeeping::KeepOpened);
  std::optional<RestoreInPlaceCheck> inPlace(
      std::in_place, *kept,
      IncludedFiles(reader.EnumerateFilesFromTree(seq, selection, stop, true), includes),
      maxDegreeOfParallelism, stop);
  // A row whose trees hold other counts than it records is damaged: nothing is restored from it.
  const FoldersAndLinks listed = ListCheckedFoldersAndLinks(reader, seq, selection, includes, stop);
  const std::string runId = KovraSnapshotIdGenerator::CreateForKey("<global>");
  const ConfinedDirectory workspace(w);
  const std::string stashFolder = RestoreRollback::StashFolderOf(workspace, runId);
  RestoreRunJournal journal(workspace, RestoreRollback::JournalOf(workspace, runId), stashFolder);
  RestoreRun run(workspace, journal, stashFolder);
  // The check and the kept folders end before the links pass, or before an undo.
  const auto endFilePass = [&] {
    run.DropKeptFolders();
    inPlace.reset();
    kept.reset();
  };

  std::exception_ptr failure;
  try {
    workspace.OpenDirectory(run.StashFolder(), true);

    const ExtractExecutor executor(chunkStore_);
    {
      run.UseKeptFolders(*kept);
      for (const std::string& folder : listed.Folders) {
        ThrowIfCancellationRequested(stop);
        run.CheckTarget(folder);
        run.EnsureRealFolders(folder);
      }

      WrittenFilesJournal written(run, progress, runStop);
      ExtractPipeline pipeline(&reader, &executor, maxDegreeOfParallelism, &written);
      try {
        pipeline.ExtractFiles(FilesWithStash(&*inPlace, &run, stop), selection, caseSensitive,
                              *kept, stop, [&run](const ManifestFileRow& row) {
                                return run.TakeLeftInPlace(row);
                              });
      } catch (...) {
        written.ThrowIfFailed();
        throw;
      }
      written.ThrowIfFailed();
      endFilePass();
    }

    for (const ManifestSymlinkRow& link : listed.Links) {
      ThrowIfCancellationRequested(stop);
      run.CheckTarget(link.RelativePath);
      if (RestoreInPlaceCheck::HoldsLink(workspace, link.RelativePath, link.LinkTarget)) continue;
      run.EnsureRealParents(link.RelativePath);
      const bool replaces = run.ClearForEntry(link.RelativePath);
      executor.ExecuteOneSymlink({link.RelativePath, link.LinkKind, link.LinkTarget}, workspace,
                                 stop);
      run.RecordMade(link.RelativePath, replaces);
    }
    // The stash holds the only copy of what was replaced: the restored entries must be on the disk
    // before it goes, or a crash right after could lose both. One syncfs flushes them all; a run
    // that changed nothing has nothing to flush.
    ThrowIfCancellationRequested(stop);
    if (run.Changed()) DurableFiles::SyncFileSystem(w);
    // From here on a killed run is finished by the next command, not undone.
    journal.MarkFinished();
  } catch (...) {
    failure = std::current_exception();
  }
  endFilePass();

  if (!failure) {
    RestoreRollback::RemoveRun(workspace, runId);
    return;
  }
  // An undo that could not put everything back says so instead of the failure; what it could not
  // handle stays with the journal for the next command that takes the lock, and saves refuse
  // until one succeeds.
  const RestoreRollback::Outcome undone =
      RestoreRollback::UndoRun(workspace, runId, maxDegreeOfParallelism, undoProgress);
  if (!undone.IsClean()) {
    throw IoError(RestoreUndoReport::Describe(
        workspace, fmt::format("The restore that stopped (run {})", runId), stashFolder, undone));
  }
  std::rethrow_exception(failure);
}

}  // namespace kovra
