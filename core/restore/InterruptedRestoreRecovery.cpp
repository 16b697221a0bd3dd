#include "core/restore/InterruptedRestoreRecovery.h"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/common/KovraPaths.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/UniqueDir.h"
#include "core/restore/RestoreRecoveredFolder.h"
#include "core/restore/RestoreRollback.h"
#include "core/restore/RestoreStashOps.h"
#include "core/restore/RestoreUndoReport.h"

namespace kovra {
namespace {

struct StashEntries {
  // The run ids of the stash folders and journals below R/tmp/restore-stash.
  std::set<std::string> Runs;
  // Names of entries there that belong to no run.
  std::vector<std::string> Strays;
};

StashEntries ListRuns(const std::string& workspaceRoot) {
  StashEntries entries;
  if (!DurableFiles::Exists(KovraPaths::GetRestoreStashRoot(workspaceRoot))) return entries;
  const UniqueFd folder = ConfinedStore::OpenFolder(
      KovraPaths::GetKovraRoot(workspaceRoot), KovraPaths::GetRestoreStashRoot(workspaceRoot),
      false);
  UniqueDir listing = UniqueDir::OpenAt(folder.Get(), ".");
  if (!listing.IsOpen()) return entries;
  while (const dirent* entry = listing.Next()) {
    if (auto runId = RestoreRollback::RunIdOf(entry->d_name)) {
      entries.Runs.insert(std::move(*runId));
    } else {
      entries.Strays.emplace_back(entry->d_name);
    }
  }
  return entries;
}

// An entry no restore made (saves would refuse beside it for ever) goes whole to
// .kovra/recovered/<its name>.
std::string SetAsideStray(const ConfinedDirectory& workspace, const std::string& name) {
  const std::string stashRoot = RestoreStashOps::ToRelative(
      workspace, KovraPaths::GetRestoreStashRoot(workspace.RootPath()));
  const std::string path = workspace.FullPath(stashRoot + "/" + name);
  try {
    const RestoreRecoveredFolder recovery(workspace, name);
    const UniqueFd from = workspace.OpenDirectory(stashRoot, false);
    recovery.TakeWhole(from.Get(), name);
    workspace.TryRemoveEmptyDirectory(stashRoot);
    return fmt::format("Warning: '{}' belongs to no restore run; it was set aside as {}.", path,
                       recovery.Folder());
  } catch (const std::exception& error) {
    return fmt::format(
        "Warning: '{}' belongs to no restore run and could not be set aside: {} Saving refuses "
        "until it is moved away.",
        path, error.what());
  }
}

std::string Resolve(const ConfinedDirectory& workspace, const std::string& runId) {
  const std::string stashFolder = RestoreRollback::StashFolderOf(workspace, runId);
  try {
    const RestoreRollback::Outcome outcome = RestoreRollback::UndoRun(workspace, runId);
    if (outcome.Finished) {
      return fmt::format(
          "Note: a restore that was interrupted after it had written every entry (run {}) was "
          "finished: the entries it replaced were removed from '{}'.",
          runId, workspace.FullPath(stashFolder));
    }
    return fmt::format("{}: {}", outcome.IsClean() ? "Note" : "Warning",
                       RestoreUndoReport::Describe(
                           workspace, fmt::format("a restore that was interrupted (run {})", runId),
                           stashFolder, outcome));
  } catch (const std::exception& error) {
    return fmt::format(
        "Warning: a restore that was interrupted (run {}) could not be undone: {} The entries it "
        "moved aside stay in '{}' with its journal; the next command tries again, and saving "
        "refuses until then.",
        runId, error.what(), workspace.FullPath(stashFolder));
  }
}

}  // namespace

std::vector<std::string> InterruptedRestoreRecovery::Run(const std::string& workspaceRoot) noexcept {
  std::vector<std::string> lines;
  try {
    const StashEntries entries = ListRuns(workspaceRoot);
    if (entries.Runs.empty() && entries.Strays.empty()) return lines;
    const ConfinedDirectory workspace(KovraPaths::NormalizeRoot(workspaceRoot));
    for (const auto& runId : entries.Runs) lines.push_back(Resolve(workspace, runId));
    for (const auto& name : entries.Strays) lines.push_back(SetAsideStray(workspace, name));
  } catch (const std::exception& error) {
    lines.push_back(fmt::format(
        "Warning: the interrupted restores in '{}' could not be looked at: {}",
        KovraPaths::GetRestoreStashRoot(workspaceRoot), error.what()));
  } catch (...) {
  }
  return lines;
}

}  // namespace kovra
