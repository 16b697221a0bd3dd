#include "core/snapshot/NewSnapshotMarkers.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
namespace {

constexpr std::string_view kFolderName = "new-snapshots";

std::string FolderOf(std::string_view workspaceRoot) {
  return KovraPaths::Combine(KovraPaths::GetTempRoot(workspaceRoot), kFolderName);
}

}  // namespace

void NewSnapshotMarkers::Mark(std::string_view workspaceRoot, std::string_view snapshotId) {
  KovraPaths::EnsureValidName(snapshotId, "snapshotId");
  const std::string folder = FolderOf(workspaceRoot);
  // The marker matters exactly after a crash: it and its name in the folder (and the folder's
  // own name, when it is new) are on the disk before the snapshot's folder can be.
  const std::vector<std::string> createdFolders = DurableFiles::EnsureDirectories(folder);
  const std::string marker = KovraPaths::Combine(folder, snapshotId);
  UniqueFd fd = DurableFiles::CreateNew(marker);
  DurableFiles::Close(fd, marker);
  DurableFiles::SyncDirectory(folder);
  for (const auto& created : createdFolders) {
    DurableFiles::SyncDirectory(DurableFiles::ParentOf(created));
  }
}

void NewSnapshotMarkers::Unmark(std::string_view workspaceRoot,
                                std::string_view snapshotId) noexcept {
  try {
    const std::string kovraRoot = KovraPaths::GetKovraRoot(workspaceRoot);
    const ConfinedStore repository(kovraRoot);
    repository.RemoveQuietly(KovraPaths::Combine(FolderOf(workspaceRoot), snapshotId));
    const UniqueFd temp =
        ConfinedStore::OpenFolder(kovraRoot, KovraPaths::GetTempRoot(workspaceRoot), false);
    ::unlinkat(temp.Get(), std::string(kFolderName).c_str(), AT_REMOVEDIR);
  } catch (...) {
    // The marker stays for the next recovery.
  }
}

std::vector<std::string> NewSnapshotMarkers::List(std::string_view workspaceRoot) noexcept {
  std::vector<std::string> ids;
  try {
    const UniqueFd temp = ConfinedStore::OpenFolder(
        KovraPaths::GetKovraRoot(workspaceRoot), KovraPaths::GetTempRoot(workspaceRoot), false);
    UniqueDir listing = UniqueDir::OpenAt(temp.Get(), std::string(kFolderName).c_str());
    if (!listing.IsOpen()) return ids;
    while (const dirent* entry = listing.Next()) {
      if (KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(entry->d_name)) {
        ids.emplace_back(entry->d_name);
      }
    }
  } catch (...) {
    // No markers can be read: no folder is taken for a killed run's.
  }
  return ids;
}

}  // namespace kovra
