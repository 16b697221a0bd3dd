#include "core/restore/InterruptedRestoreRecovery.h"

#include <set>

#include <fmt/format.h>

#include "core/common/ConfinedDirectory.h"
#include "core/common/ConfinedStore.h"
#include "core/common/DurableFiles.h"
#include "core/common/KovraPaths.h"
#include "core/common/UniqueDir.h"
#include "core/restore/RestoreRollback.h"
#include "core/restore/RestoreUndoReport.h"

namespace kovra {
namespace {

// The run ids of the stash folders and journals below R/tmp/restore-stash.
std::set<std::string> ListRuns(const std::string& workspaceRoot) {
  std::set<std::string> runs;
  if (!DurableFiles::Exists(KovraPaths::GetRestoreStashRoot(workspaceRoot))) return runs;
  const UniqueFd folder = ConfinedStore::OpenFolder(
      KovraPaths::GetKovraRoot(workspaceRoot), KovraPaths::GetRestoreStashRoot(workspaceRoot),
      false);
  UniqueDir listing = UniqueDir::OpenAt(folder.Get(), ".");
  if (!listing.IsOpen()) return runs;
  while (const dirent* entry = listing.Next()) {
    if (auto runId = RestoreRollback::RunIdOf(entry->d_name)) runs.insert(std::move(*runId));
  }
  return runs;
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
    const std::set<std::string> runs = ListRuns(workspaceRoot);
    if (runs.empty()) return lines;
    const ConfinedDirectory workspace(KovraPaths::NormalizeRoot(workspaceRoot));
    for (const auto& runId : runs) lines.push_back(Resolve(workspace, runId));
  } catch (const std::exception& error) {
    lines.push_back(fmt::format(
        "Warning: the interrupted restores in '{}' could not be looked at: {}",
        KovraPaths::GetRestoreStashRoot(workspaceRoot), error.what()));
  } catch (...) {
  }
  return lines;
}

}  // namespace kovra
