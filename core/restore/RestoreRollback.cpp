#include "core/restore/RestoreRollback.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/TemporaryFileNames.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/fs/FileReadStream.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/fs/UniqueDir.h"
#include "core/restore/RestoreHeldFolder.h"
#include "core/restore/RestoreMovedStore.h"
#include "core/restore/RestoreRecoveredFolder.h"
#include "core/restore/RestoreRunJournal.h"
#include "core/restore/RestoreStashOps.h"
#include "core/restore/RestoreUndoQueue.h"

namespace kovra {
namespace {

using EntryType = ConfinedDirectory::EntryType;

constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kUndoScratchFolder = "restore-moved";
constexpr int kJournalInitialCapacity = 1024;
// A file's times come from a coarse clock that may lag the run id's clock by a few ticks.
constexpr std::int64_t kClockSlackMs = 2000;

constexpr const char* kNotMoved = "it is not the entry the interrupted restore moved aside";
constexpr const char* kNoFolder = "its folder is no longer a folder";
constexpr const char* kUnnamed = "no journal record names it";
constexpr const char* kUntrusted = "the restore's journal cannot be trusted";

std::string JoinRelative(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  return std::string(folder) + "/" + std::string(name);
}

std::string LeafOf(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

void RemoveScratch(const ConfinedDirectory& workspace, const std::string& scratch) noexcept {
  workspace.DeleteTree(scratch);
  workspace.TryRemoveEmptyDirectory(RestoreStashOps::ParentOf(scratch));
}

// Counts the steps taken and reports them; called from the undo's threads at once.
class StepCounter {
 public:
  StepCounter(IProgressSink<RestoreUndoProgress>* sink, std::int64_t total)
      : sink_(sink), total_(total) {}
  void Done() noexcept {
    const std::int64_t done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (sink_ != nullptr) sink_->Report({std::min(done, total_), total_});
  }
  void Finish() noexcept {
    if (sink_ != nullptr && total_ > 0) sink_->Report({total_, total_});
  }

 private:
  IProgressSink<RestoreUndoProgress>* sink_;
  std::int64_t total_;
  std::atomic<std::int64_t> done_{0};
};

class Undo {
 public:
  Undo(const ConfinedDirectory& workspace, const RestoreRecoveredFolder& recovery,
       RestoreUndoTally& tally, int workers, StepCounter& steps,
       std::optional<std::int64_t> runStartMs)
      : workspace_(workspace),
        tally_(tally),
        steps_(steps),
        runStartMs_(runStartMs),
        queue_(workspace, recovery, tally, workers, [this] { steps_.Done(); }) {}

  void Step(const RestoreMovedItem& item) {
    const std::string target = RestoreStashOps::ToRelative(workspace_, item.TargetPath);
    if (item.IsMove()) {
      MoveBack(item, target);
    } else if (item.IsExpectedContent()) {
      ClaimByContent(target, item.ContentHash);
      steps_.Done();
    } else if (!item.Identity) {
      RemoveTemporariesIn(RestoreStashOps::ParentOf(target));
      if (const auto claimed = made_.find(target); claimed != made_.end()) {
        queue_.AddRemoval(RestoreStashOps::ParentOf(target), LeafOf(target), claimed->second);
        made_.erase(claimed);
      } else {
        steps_.Done();
      }
    } else if (item.ReplacesStashed) {
      // Its occupant's move comes later in this newest-first walk, and takes it away first.
      made_[target] = *item.Identity;
      steps_.Done();
    } else {
      if (S_ISREG(item.Identity->Mode)) identified_.insert(target);
      queue_.AddRemoval(RestoreStashOps::ParentOf(target), LeafOf(target), *item.Identity);
    }
  }

  void Finish() { queue_.Flush(); }

 private:
  void MoveBack(const RestoreMovedItem& item, const std::string& target) {
    std::optional<RestoreEntryIdentity> made;
    if (const auto found = made_.find(target); found != made_.end()) {
      made = found->second;
      made_.erase(found);
    }
    const std::string stash = RestoreStashOps::ToRelative(workspace_, item.StashPath);
    RestoreUndoQueue::MoveBack step{nullptr, LeafOf(stash), nullptr, LeafOf(target), target, made};
    try {
      step.StashFolder = stashFolder_.Reach(workspace_, RestoreStashOps::ParentOf(stash), false);
    } catch (const std::exception& error) {
      Fail(stash, fmt::format("could not be reached: {}", error.what()));
      return;
    }
    struct stat info {};
    if (!step.StashFolder || ::fstatat(step.StashFolder->Get(), step.StashLeaf.c_str(), &info,
                                       AT_SYMLINK_NOFOLLOW) != 0) {
      // The move was never taken, or was undone already.
      if (step.StashFolder && errno != ENOENT && errno != ENOTDIR) {
        Fail(stash, fmt::format("could not be looked at: {}", std::strerror(errno)));
        return;
      }
      steps_.Done();
      return;
    }
    if (!item.Identity || !item.Identity->MovedIs(info)) {
      queue_.SetAside(step, kNotMoved);
      steps_.Done();
      return;
    }
    const std::string folder = RestoreStashOps::ParentOf(target);
    RemoveTemporariesIn(folder);
    try {
      step.TargetFolder = targetFolder_.Reach(workspace_, folder, true);
    } catch (const InvalidOperationError&) {
      queue_.SetAside(step, kNoFolder);
      steps_.Done();
      return;
    } catch (const std::exception& error) {
      Fail(target, fmt::format("could not be moved back: {}", error.what()));
      return;
    }
    struct stat occupant {};
    const bool folderThere = ::fstatat(step.TargetFolder->Get(), step.TargetLeaf.c_str(), &occupant,
                                       AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISDIR(occupant.st_mode);
    if (!folderThere && !item.IsFolder) {
      queue_.AddMoveBack(std::move(step), folder);
      return;
    }
    // The run made a folder in the entry's place, and what it wrote there goes first; a folder
    // moved back may also replace one held for the steps to come.
    queue_.Flush();
    stashFolder_.Drop();
    targetFolder_.Drop();
    queue_.MoveBackNow(step);
  }

  // A file the run was about to write whose identity it never journaled (killed between its
  // write and that record) is known as the run's by holding the content the run wrote: it is then
  // handled as if its identity had been journaled. Anything else at its path stays.
  void ClaimByContent(const std::string& target, const std::string& contentHash) {
    if (identified_.erase(target) > 0 || made_.contains(target)) return;
    try {
      const auto folder =
          temporariesFolder_.Reach(workspace_, RestoreStashOps::ParentOf(target), false);
      const std::string leaf = LeafOf(target);
      struct stat before {};
      if (!folder || ::fstatat(folder->Get(), leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(before.st_mode)) {
        return;
      }
      FileReadStream stream(
          workspace_.OpenFileForReadIn(folder->Get(), leaf, workspace_.FullPath(target)),
          workspace_.FullPath(target));
      if (!AsciiText::EqualsIgnoreCase(Blake3HashCalculator().ComputeHash(stream), contentHash)) {
        return;
      }
      struct stat hashed {};
      const RestoreEntryIdentity identity = RestoreEntryIdentity::Of(before);
      if (::fstat(stream.Fd(), &hashed) != 0 || !identity.StillIs(hashed)) return;
      made_[target] = identity;
    } catch (const std::exception&) {
      // A file that cannot be read proves nothing: it stays.
    }
  }

  void Fail(const std::string& relative, std::string message) {
    tally_.AddFailure(workspace_.FullPath(relative), std::move(message));
    steps_.Done();
  }

  // The run's cut-off writes in `folder`: named as the executor names them, and made since the
  // run began.
  void RemoveTemporariesIn(const std::string& folder) {
    if (!runStartMs_ || !sweptFolders_.insert(folder).second) return;
    std::shared_ptr<const UniqueFd> fd;
    try {
      fd = temporariesFolder_.Reach(workspace_, folder, false);
    } catch (const std::exception&) {
      // Its steps reach it again and tell why.
      return;
    }
    if (!fd) return;
    UniqueDir listing = UniqueDir::OpenAt(fd->Get(), ".");
    if (!listing.IsOpen()) return;
    std::vector<std::string> names;
    while (const dirent* entry = listing.Next()) {
      if (TemporaryFileNames::IsWrittenFile(entry->d_name)) names.emplace_back(entry->d_name);
    }
    for (const auto& name : names) {
      struct stat info {};
      if (::fstatat(fd->Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(info.st_mode)) {
        continue;
      }
      const std::int64_t changedMs =
          static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000 + info.st_ctim.tv_nsec / 1000000;
      if (changedMs + kClockSlackMs < *runStartMs_) continue;
      if (::unlinkat(fd->Get(), name.c_str(), 0) == 0) {
        tally_.AddRemoved();
      } else if (errno != ENOENT && errno != ENOTDIR) {
        tally_.AddFailure(workspace_.FullPath(JoinRelative(folder, name)),
                          fmt::format("could not be removed: {}", std::strerror(errno)));
      }
    }
  }

  const ConfinedDirectory& workspace_;
  RestoreUndoTally& tally_;
  StepCounter& steps_;
  std::optional<std::int64_t> runStartMs_;
  std::unordered_set<std::string> sweptFolders_;
  // Entries made in place of a moved occupant, or claimed by their content, until the step
  // before them in the journal takes them.
  std::unordered_map<std::string, RestoreEntryIdentity> made_;
  // Files made where nothing stood whose identity was journaled, until their expected content.
  std::unordered_set<std::string> identified_;
  RestoreUndoQueue queue_;
  RestoreHeldFolder stashFolder_;
  RestoreHeldFolder targetFolder_;
  RestoreHeldFolder temporariesFolder_;
};

// Moves every entry below the stash folder `stash` (its folders walked, not moved) to the
// recovery folder, at its workspace path, for `why`.
void SetAsideStash(const ConfinedDirectory& workspace, const std::string& stash,
                   const std::string& relative, const RestoreRecoveredFolder& recovery,
                   RestoreUndoTally& tally, const char* why) {
  const std::string folder = JoinRelative(stash, relative);
  RestoreHeldFolder held;
  std::shared_ptr<const UniqueFd> fd;
  try {
    fd = held.Reach(workspace, folder, false);
  } catch (const std::exception& error) {
    tally.AddFailure(workspace.FullPath(folder),
                     fmt::format("could not be listed: {}", error.what()));
    return;
  }
  if (!fd) return;
  std::vector<std::pair<std::string, bool>> entries;
  {
    UniqueDir listing = UniqueDir::OpenAt(fd->Get(), ".");
    int error = listing.IsOpen() ? 0 : errno;
    while (const dirent* entry = listing.IsOpen() ? listing.Next() : nullptr) {
      struct stat info {};
      const bool isFolder = ::fstatat(fd->Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISDIR(info.st_mode);
      entries.emplace_back(entry->d_name, isFolder);
    }
    if (listing.IsOpen()) error = listing.Error();
    if (error != 0) {
      tally.AddFailure(workspace.FullPath(folder),
                       fmt::format("could not be listed: {}", std::strerror(error)));
      return;
    }
  }
  for (const auto& [name, isFolder] : entries) {
    const std::string target = JoinRelative(relative, name);
    if (isFolder) {
      SetAsideStash(workspace, stash, target, recovery, tally, why);
      continue;
    }
    try {
      recovery.Take(fd->Get(), name, target);
      tally.AddSetAside(target, why);
    } catch (const std::exception& error) {
      tally.AddFailure(workspace.FullPath(JoinRelative(stash, target)),
                       fmt::format("could not be set aside: {}", error.what()));
    }
  }
}

// The journal's contents; none when it cannot be read for a reason that may pass (access
// denied, an I/O error), which is tallied.
std::optional<RestoreRunJournal::Contents> ReadJournal(const ConfinedDirectory& workspace,
                                                       const std::string& journalPath,
                                                       const std::string& stash,
                                                       IRestoreMovedSink& into,
                                                       RestoreUndoTally& tally) {
  RestoreRunJournal::Contents contents;
  if (workspace.TypeOf(journalPath) == EntryType::None) {
    contents.Distrust = "it has no journal";
    return contents;
  }
  try {
    return RestoreRunJournal::Read(workspace, journalPath, stash, into);
  } catch (const FileNotFoundError&) {
    contents.Distrust = "it has no journal";
  } catch (const InvalidOperationError&) {
    contents.Distrust = "its journal is not a regular file";
  } catch (const InvalidDataError&) {
    contents.Distrust = "its journal is not a regular file";
  } catch (const std::exception& error) {
    tally.AddFailure(workspace.FullPath(journalPath),
                     fmt::format("could not be read: {}", error.what()));
    return std::nullopt;
  }
  return contents;
}

}  // namespace

std::string RestoreRollback::StashFolderOf(const ConfinedDirectory& workspace,
                                           std::string_view runId) {
  KovraPaths::EnsureValidName(runId, "runId");
  return JoinRelative(RestoreStashOps::ToRelative(
                  workspace, KovraPaths::GetRestoreStashRoot(workspace.RootPath())),
              runId);
}

std::string RestoreRollback::JournalOf(const ConfinedDirectory& workspace,
                                       std::string_view runId) {
  return StashFolderOf(workspace, runId) + std::string(kJournalSuffix);
}

std::optional<std::string> RestoreRollback::RunIdOf(std::string_view entryName) {
  if (entryName.size() > kJournalSuffix.size() &&
      entryName.substr(entryName.size() - kJournalSuffix.size()) == kJournalSuffix) {
    entryName.remove_suffix(kJournalSuffix.size());
  }
  if (!KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(entryName)) return std::nullopt;
  return std::string(entryName);
}

RestoreRollback::Outcome RestoreRollback::UndoRun(const ConfinedDirectory& workspace,
                                                  std::string_view runId, int workers,
                                                  IProgressSink<RestoreUndoProgress>* progress) {
  const std::string stash = StashFolderOf(workspace, runId);
  const std::string journalPath = JournalOf(workspace, runId);
  const std::string scratch = JoinRelative(
      RestoreStashOps::ToRelative(workspace, KovraPaths::GetTempRoot(workspace.RootPath())),
      JoinRelative(kUndoScratchFolder, runId));
  const RestoreRecoveredFolder recovery(workspace, runId);
  // A store a killed undo or run left there holds nothing this undo needs.
  workspace.DeleteTree(scratch);
  Outcome outcome;
  outcome.RecoveryFolder = recovery.Folder();
  RestoreUndoTally tally;
  {
    RestoreMovedStore steps(workspace.FullPath(JoinRelative(scratch, "moved.sqlite")),
                            kJournalInitialCapacity);
    try {
      const auto contents = ReadJournal(workspace, journalPath, stash, steps, tally);
      if (contents && contents->Distrust) {
        outcome.Distrust = contents->Distrust;
        SetAsideStash(workspace, stash, "", recovery, tally, kUntrusted);
        if (workspace.TypeOf(journalPath) != EntryType::None) {
          try {
            recovery.TakeJournal(journalPath);
            outcome.JournalSetAside = true;
          } catch (const std::exception& error) {
            tally.AddFailure(workspace.FullPath(journalPath),
                             fmt::format("could not be set aside: {}", error.what()));
          }
        }
      } else if (contents && contents->Finished) {
        outcome.Finished = true;
      } else if (contents) {
        StepCounter counter(progress, contents->Items);
        Undo undo(workspace, recovery, tally, workers, counter,
                  KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(runId));
        auto items = steps.EnumerateReverse();
        while (items.Next()) undo.Step(items.Current());
        undo.Finish();
        counter.Finish();
        if (!tally.Failed()) SetAsideStash(workspace, stash, "", recovery, tally, kUnnamed);
      }
    } catch (...) {
      steps.Dispose();
      RemoveScratch(workspace, scratch);
      throw;
    }
    steps.Dispose();
  }
  RemoveScratch(workspace, scratch);
  tally.Into(outcome);
  if (outcome.FailureCount == 0) RemoveRun(workspace, runId);
  return outcome;
}

void RestoreRollback::RemoveRun(const ConfinedDirectory& workspace,
                                std::string_view runId) noexcept {
  try {
    const std::string stash = StashFolderOf(workspace, runId);
    workspace.DeleteTree(stash);
    workspace.TryRemoveNonDirectory(JournalOf(workspace, runId));
    workspace.TryRemoveEmptyDirectory(RestoreStashOps::ParentOf(stash));
  } catch (...) {
    // What stays is found again by the next command.
  }
}

}  // namespace kovra
