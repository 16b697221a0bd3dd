#include "core/restore/RestoreRollback.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unordered_set>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/CrashPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/UniqueDir.h"
#include "core/restore/RestoreCreatedEntries.h"
#include "core/restore/RestoreHeldFolder.h"
#include "core/restore/RestoreRunJournal.h"
#include "core/restore/RestoreStashOps.h"

namespace kovra {
namespace {

using EntryType = ConfinedDirectory::EntryType;

constexpr std::string_view kTemporaryPrefix = ".kovra-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryHexDigits = 32;
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kUndoScratchFolder = "restore-moved";
constexpr int kJournalInitialCapacity = 1024;

std::string JoinRelative(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  return std::string(folder) + "/" + std::string(name);
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryHexDigits + kTemporarySuffix.size() ||
      !AsciiText::StartsWith(name, kTemporaryPrefix) ||
      name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
    return false;
  }
  return AsciiText::IsHex(name.substr(kTemporaryPrefix.size(), kTemporaryHexDigits));
}

[[noreturn]] void RefuseJournalPath(std::string_view fullPath) {
  throw InvalidOperationError(fmt::format(
      "The path '{}' of the restore journal is blocked for safety: a restore never writes there.",
      fullPath));
}

void RemoveScratch(const ConfinedDirectory& workspace, const std::string& scratch) noexcept {
  workspace.DeleteTree(scratch);
  workspace.TryRemoveEmptyDirectory(RestoreStashOps::ParentOf(scratch));
}

class Undo {
 public:
  Undo(const ConfinedDirectory& workspace, std::string_view stashFolder)
      : workspace_(workspace), stash_(stashFolder) {}

  void Step(const RestoreMovedItem& item) {
    const std::string target = RestoreStashOps::ToRelative(workspace_, item.TargetPath);
    if (target.empty() || RestoreStashOps::IsInRepositoryFolder(target)) {
      RefuseJournalPath(item.TargetPath);
    }
    if (item.IsCreation()) {
      const std::string folder = RestoreStashOps::ParentOf(target);
      if (!item.IsDirectoryMove) RemoveTemporariesIn(folder);
      created_.Add(folder, LeafOf(target));
      return;
    }
    const std::string stash = RestoreStashOps::ToRelative(workspace_, item.StashPath);
    if (!AsciiText::StartsWith(stash, stash_ + "/")) RefuseJournalPath(item.StashPath);
    if (!item.IsDirectoryMove) {
      MoveFileBack(target, stash);
      return;
    }
    // A folder moved back may need what is queued gone first, and may replace a folder held for
    // the file steps.
    outcome_.Removed += created_.Flush();
    stashFolder_.Drop();
    targetFolder_.Drop();
    if (workspace_.TypeOf(stash) == EntryType::None) return;
    RemoveTemporariesIn(RestoreStashOps::ParentOf(target));
    Remove(target);
    RestoreStashOps::MoveFromStashBack(workspace_, item);
    ++outcome_.MovedBack;
  }

  // Moves back what the stash still holds where its place is free; the rest stays listed.
  void SweepStash() {
    outcome_.Removed += created_.Flush();
    stashFolder_.Drop();
    targetFolder_.Drop();
    if (workspace_.TypeOf(stash_) != EntryType::Directory) return;
    SweepStashFolder("");
  }

  RestoreRollback::Outcome Finish() { return std::move(outcome_); }

 private:
  // A file the run moved into the stash goes back in its place, after what the run wrote there.
  // Both folders stay held for the next step, which is most often in the same folders.
  void MoveFileBack(const std::string& target, const std::string& stash) {
    const std::string stashLeaf = LeafOf(stash);
    const auto held = stashFolder_.Reach(workspace_, RestoreStashOps::ParentOf(stash), false);
    struct stat info {};
    if (!held || ::fstatat(held->Get(), stashLeaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    const std::string folder = RestoreStashOps::ParentOf(target);
    const std::string leaf = LeafOf(target);
    RemoveTemporariesIn(folder);
    const int from = held->Get();
    const int to = targetFolder_.Reach(workspace_, folder, true)->Get();
    struct stat occupant {};
    if (::fstatat(to, leaf.c_str(), &occupant, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(occupant.st_mode)) {
      // The run made a folder in the file's place: the files it wrote there are queued.
      outcome_.Removed += created_.Flush();
    }
    if (RestoreCreatedEntries::RemoveEntry(to, leaf)) ++outcome_.Removed;
    CrashPoint::BeforeDurableStep();
    workspace_.RenameNoReplaceIn(from, stashLeaf, stash, to, leaf, target);
    ++outcome_.MovedBack;
  }

  static std::string LeafOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
  }

  void Remove(const std::string& target) {
    if (workspace_.TypeOf(target) == EntryType::None) return;
    RestoreStashOps::TryDeletePathBestEffort(workspace_, target);
    if (workspace_.TypeOf(target) == EntryType::None) ++outcome_.Removed;
  }

  void RemoveTemporariesIn(const std::string& folder) {
    if (!sweptFolders_.insert(folder).second) return;
    try {
      const UniqueFd fd = workspace_.OpenDirectory(folder, false);
      UniqueDir listing = UniqueDir::OpenAt(fd.Get(), ".");
      if (!listing.IsOpen()) return;
      std::vector<std::string> names;
      while (const dirent* entry = listing.Next()) {
        if (IsTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
      }
      for (const auto& name : names) {
        const std::string path = JoinRelative(folder, name);
        if (workspace_.TypeOf(path) == EntryType::File && workspace_.TryRemoveNonDirectory(path)) {
          ++outcome_.Removed;
        }
      }
    } catch (...) {
      // A folder that is gone or no folder any more holds no temporary file of the run.
    }
  }

  // `relative` is below the stash folder; its entries are read first, then handled.
  void SweepStashFolder(const std::string& relative) {
    std::vector<std::pair<std::string, bool>> entries;
    {
      const UniqueFd fd = workspace_.OpenDirectory(JoinRelative(stash_, relative), false);
      UniqueDir listing = UniqueDir::OpenAt(fd.Get(), ".");
      if (!listing.IsOpen()) return;
      while (const dirent* entry = listing.Next()) {
        struct stat info {};
        const bool folder = ::fstatat(listing.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISDIR(info.st_mode);
        entries.emplace_back(entry->d_name, folder);
      }
    }
    for (const auto& [name, folder] : entries) {
      const std::string target = JoinRelative(relative, name);
      if (folder) {
        SweepStashFolder(target);
        continue;
      }
      try {
        if (!RestoreStashOps::IsInRepositoryFolder(target) && workspace_.TypeOf(target) == EntryType::None) {
          RestoreStashOps::MoveFromStashBack(
              workspace_, RestoreMovedItem{workspace_.FullPath(target),
                                           workspace_.FullPath(JoinRelative(stash_, target)), false});
          ++outcome_.MovedBack;
          continue;
        }
      } catch (...) {
        // Its place cannot be reached: it stays in the stash, listed below.
      }
      outcome_.LeftInStash.push_back(target);
    }
  }

  const ConfinedDirectory& workspace_;
  std::string stash_;
  std::unordered_set<std::string> sweptFolders_;
  RestoreCreatedEntries created_{workspace_};
  RestoreHeldFolder stashFolder_;
  RestoreHeldFolder targetFolder_;
  RestoreRollback::Outcome outcome_;
};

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
                                                  std::string_view runId) {
  const std::string stash = StashFolderOf(workspace, runId);
  const std::string journalPath = JournalOf(workspace, runId);
  const std::string scratch = JoinRelative(
      RestoreStashOps::ToRelative(workspace, KovraPaths::GetTempRoot(workspace.RootPath())),
      JoinRelative(kUndoScratchFolder, runId));
  // A store a killed undo or run left there holds nothing this undo needs.
  workspace.DeleteTree(scratch);
  Outcome outcome;
  {
    RestoreMovedStore steps(workspace.FullPath(JoinRelative(scratch, "moved.sqlite")),
                            kJournalInitialCapacity);
    try {
      if (workspace.TypeOf(journalPath) != EntryType::None) {
        outcome.Finished = RestoreRunJournal::Read(workspace, journalPath, steps).Finished;
      }
      if (!outcome.Finished) outcome = Run(workspace, stash, steps);
    } catch (...) {
      steps.Dispose();
      RemoveScratch(workspace, scratch);
      throw;
    }
    steps.Dispose();
  }
  RemoveScratch(workspace, scratch);
  if (outcome.LeftInStash.empty()) RemoveRun(workspace, runId);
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

RestoreRollback::Outcome RestoreRollback::Run(const ConfinedDirectory& workspace,
                                              std::string_view stashFolder,
                                              RestoreMovedStore& journal) {
  Undo undo(workspace, stashFolder);
  auto items = journal.EnumerateReverse();
  while (items.Next()) undo.Step(items.Current());
  undo.SweepStash();
  return undo.Finish();
}

}  // namespace kovra
