#include "core/save/SaveEngine.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/save/ISaveObserver.h"
#include "core/save/InterruptedSaveRecovery.h"
#include "core/save/SaveStages.h"
#include "core/save/SaveTransaction.h"
#include "core/save/ScopedSaveFlow.h"

namespace kovra {
namespace {

// Reached from R without following links: a link planted where one of the repository's folders
// belongs is damage, and nothing of the save may be written behind it.
void CreateFolder(const std::string& w, const std::string& path) {
  ConfinedStore::OpenFolder(KovraPaths::GetKovraRoot(w), path, true);
}

// The undo of a restore killed half-way runs when a command takes the lock; while it has not
// succeeded, the restore's stash keeps entries of the working folder, and a snapshot taken now
// would record them as deleted.
void RefuseBesideAnInterruptedRestore(const std::string& w) {
  const std::string stashRoot = KovraPaths::GetRestoreStashRoot(w);
  if (!DurableFiles::Exists(stashRoot)) return;
  const UniqueFd folder = ConfinedStore::OpenFolder(KovraPaths::GetKovraRoot(w), stashRoot, false);
  UniqueDir listing = UniqueDir::OpenAt(folder.Get(), ".");
  const dirent* entry = listing.IsOpen() ? listing.Next() : nullptr;
  if (entry == nullptr) return;
  throw InvalidOperationError(fmt::format(
      "Saving is blocked for safety: a restore that was interrupted left entries of the working "
      "folder in '{}', and they could not all be put back yet. A snapshot taken now would record "
      "them as deleted. Move them back into the working folder and remove '{}' (or run any kovra "
      "command to try the undo again), then save again.",
      KovraPaths::Combine(stashRoot, entry->d_name), stashRoot));
}

void CheckRequest(const SaveRequest& request) {
  if (AsciiText::IsBlank(request.WorkspaceRoot)) {
    throw ArgumentNullError("Workspace root must not be null or empty.", "WorkspaceRoot");
  }
  if (AsciiText::IsBlank(request.Space)) {
    throw ArgumentNullError("Space must not be null or empty.", "Space");
  }
  if (request.Workers < 1) throw ArgumentOutOfRangeError("Workers must be > 0.", "Workers");
}

struct SnapshotTree {
  std::string SnapshotId;
  std::string RootTreeHash;
};

// The space's newest complete snapshot with its root tree; none when the space has none or the
// newest has no root tree (it then matches no new tree).
std::optional<SnapshotTree> NewestCompleteSnapshot(const std::string& manifestPath,
                                                   const std::string& space,
                                                   std::stop_token stop) {
  ManifestDbReader reader(manifestPath);
  const auto newest = reader.ListSnapshotsLite(space, false, 1, stop);
  if (newest.empty()) return std::nullopt;
  const auto row = reader.ReadSnapshotBaseRow(newest.front().Seq, stop);
  if (!row || !row->RootTreeHash || row->RootTreeHash->empty()) return std::nullopt;
  return SnapshotTree{newest.front().SnapshotId, *row->RootTreeHash};
}

}  // namespace

SaveResult SaveEngine::Run(const SaveRequest& request, ISaveObserver* observer,
                           std::stop_token stop) {
  CheckRequest(request);
  const std::string w = KovraPaths::NormalizeRoot(request.WorkspaceRoot);
  RefuseBesideAnInterruptedRestore(w);
  CreateFolder(w, KovraPaths::GetManifestsRoot(w));
  CreateFolder(w, KovraPaths::GetCasStoreRoot(w));
  CreateFolder(w, KovraPaths::GetTempRoot(w));
  // Removes what a killed save left, and marks this one as running until it returns.
  const InterruptedSaveRecovery recovery(w);
  if (observer != nullptr) {
    for (const auto& warning : recovery.Warnings()) observer->OnWarning(warning);
  }

  SaveResult result;
  result.ZstdLevel = KovraConfig::BuiltInDefaultZstdLevel(w);
  SaveTransaction transaction(w, request.Space, request.Message, request.Full, result.ZstdLevel,
                              stop);
  result.SnapshotId = transaction.SnapshotId();
  result.ManifestPath = transaction.ManifestPath();
  // Declared after the transaction, so the stages are gone before it commits or undoes.
  SaveStages stages(transaction, w, request.Full, request.Workers);

  std::string rootTreeHash;
  TreeStats stats;
  std::vector<std::string> skipLines;
  if (request.Scoped()) {
    ScopedSaveFlow::Outcome outcome = ScopedSaveFlow::Run(
        request, stages, transaction.Writer(), transaction.ManifestPath(), observer, stop);
    rootTreeHash = std::move(outcome.RootTreeHash);
    stats = outcome.Stats;
    skipLines = std::move(outcome.SkipLines);
    result.Scoped = outcome.Summary;
  } else {
    WorkingFolderFileSource source(w, KovraIgnoreConfig::Load(w), true);
    SaveStages::FolderResult folder = stages.RunFolder(source, "", observer, stop);
    rootTreeHash = std::move(folder.TreeHash);
    stats = folder.Found;
    skipLines = SaveStages::SkipSummaryLines(folder.Skipped);
  }

  // The last moment a cancellation still undoes the whole save.
  ThrowIfCancellationRequested(stop);
  if (request.SkipWhenUnchanged) {
    const auto newest = NewestCompleteSnapshot(transaction.ManifestPath(), request.Space, stop);
    if (newest && newest->RootTreeHash == rootTreeHash) {
      result.CacheWarning = transaction.Discard();
      result.UnchangedSince = newest->SnapshotId;
      return result;
    }
  }
  result.CacheWarning = transaction.Commit(rootTreeHash, stats, stop);
  if (observer != nullptr) {
    for (const auto& line : skipLines) observer->OnSkipLine(line);
  }
  return result;
}

}  // namespace kovra
