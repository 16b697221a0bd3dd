#include "core/common/LeftoverTemporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/TemporaryFileNames.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
namespace {

void RemoveIn(UniqueDir& folder) {
  while (const dirent* entry = folder.Next()) {
    if (!TemporaryFileNames::IsReplace(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(folder.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      ::unlinkat(folder.Fd(), entry->d_name, 0);
    }
  }
}

}  // namespace

void LeftoverTemporaries::Remove(const std::string& workspaceRoot) noexcept {
  try {
    const UniqueFd kovra = RepositoryFolders::TryOpenFolder(KovraPaths::GetKovraRoot(workspaceRoot));
    if (!kovra.IsOpen()) return;
    UniqueDir root = UniqueDir::OpenAt(kovra.Get(), ".");
    if (root.IsOpen()) RemoveIn(root);
    UniqueDir temp = UniqueDir::OpenAt(kovra.Get(), "tmp");
    if (temp.IsOpen()) RemoveIn(temp);
    UniqueDir spaces = UniqueDir::OpenAt(kovra.Get(), "snapshots");
    while (const dirent* space = spaces.IsOpen() ? spaces.Next() : nullptr) {
      if (!KovraSpaceNameRules::IsValid(space->d_name)) continue;
      UniqueDir snapshots = UniqueDir::OpenAt(spaces.Fd(), space->d_name);
      while (const dirent* snapshot = snapshots.IsOpen() ? snapshots.Next() : nullptr) {
        if (!KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(snapshot->d_name)) continue;
        UniqueDir folder = UniqueDir::OpenAt(snapshots.Fd(), snapshot->d_name);
        if (folder.IsOpen()) RemoveIn(folder);
      }
    }
  } catch (...) {
    // Left for the next command.
  }
}

}  // namespace kovra
