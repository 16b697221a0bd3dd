#include "core/recovery/InterruptedRunRecoveries.h"

#include <array>
#include <exception>

#include "core/common/KovraErrors.h"
#include "core/common/LeftoverTemporaries.h"
#include "core/delete/SnapshotDeleteService.h"
#include "core/recovery/InterruptedRunRecovery.h"
#include "core/restore/InterruptedRestoreRecovery.h"
#include "core/space/SpaceService.h"

namespace kovra {
namespace {

// In the order they run. Each runs for reading commands too: a history, a diff or a check would
// otherwise answer from a half-done state. A killed save or fuse is not among them: the next save
// sweeps what it left (InterruptedSaveRecovery) only when its marker or an abandoned snapshot
// folder asks for it, since the sweep walks the whole chunk store, and the marker it then writes
// must last exactly as long as that save; gc runs the same sweeps on every real run.
constexpr std::array kRecoveries{
    // Looks for a space rename's journal (R/tmp/space-rename.journal) with its folder under a
    // temporary name that no command lists or resolves; finishes or undoes the rename, since a
    // command that went on from there (creating the space again, saving into it) would split the
    // history in two. A journal that cannot be resolved stays and reports nothing here: `space
    // rename`, `space delete`, `space create` of its names and gc refuse on their own, naming it,
    // and other commands work on what they find.
    InterruptedRunRecovery{
        .RunsForReadingCommand = true,
        .Run = [](const std::string& workspaceRoot,
                  std::stop_token stop) -> std::vector<std::string> {
          try {
            SpaceService(workspaceRoot).RecoverPendingRename(stop);
          } catch (const OperationCanceledError&) {
            throw;
          } catch (const std::exception&) {
            // Reported by the commands named above.
          }
          return {};
        }},
    // Looks for a killed restore's stash (R/tmp/restore-stash) holding working files that a save
    // would record as deleted, and its cut-off writes in the working folder; finishes or undoes
    // the run, setting aside what cannot go back.
    InterruptedRunRecovery{
        .RunsForReadingCommand = true,
        .Run = [](const std::string& workspaceRoot, std::stop_token) {
          return InterruptedRestoreRecovery::Run(workspaceRoot);
        }},
    // Looks for a killed delete's staged folder in the trash whose snapshot row is still live,
    // which the next gc would lose with the trash; moves it back to its place.
    InterruptedRunRecovery{
        .RunsForReadingCommand = true,
        .Run = [](const std::string& workspaceRoot, std::stop_token) {
          return SnapshotDeleteService::RecoverInterrupted(workspaceRoot);
        }},
    // Looks for killed durable replaces' temporary files beside kovra's own small files (R,
    // R/tmp, the snapshot folders); removes them, silently.
    InterruptedRunRecovery{
        .RunsForReadingCommand = true,
        .Run = [](const std::string& workspaceRoot,
                  std::stop_token) -> std::vector<std::string> {
          LeftoverTemporaries::Remove(workspaceRoot);
          return {};
        }},
};

}  // namespace

void InterruptedRunRecoveries::Run(const std::string& workspaceRoot, bool readingCommand,
                                   std::stop_token stop,
                                   const std::function<void(const std::string& line)>& report) {
  for (const InterruptedRunRecovery& recovery : kRecoveries) {
    if (readingCommand && !recovery.RunsForReadingCommand) continue;
    for (const auto& line : recovery.Run(workspaceRoot, stop)) report(line);
  }
}

}  // namespace kovra
