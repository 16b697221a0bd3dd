#include "core/restore/RestoreRecoveredFolder.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/FileErrors.h"
#include "core/restore/RestoreStashOps.h"

namespace kovra {
namespace {

// Enough for every undo a run may see; past it the entry stays where it is.
constexpr int kMostNames = 100;

}  // namespace

RestoreRecoveredFolder::RestoreRecoveredFolder(const ConfinedDirectory& workspace,
                                               std::string_view runId)
    : workspace_(workspace) {
  KovraPaths::EnsureValidName(runId, "runId");
  folder_ = RestoreStashOps::ToRelative(
                workspace,
                KovraPaths::Combine(KovraPaths::GetKovraRoot(workspace.RootPath()), "recovered")) +
            "/" + std::string(runId);
}

void RestoreRecoveredFolder::Take(int fromFd, const std::string& leafName,
                                  std::string_view relative) const {
  MoveTo(fromFd, leafName, folder_ + "/" + std::string(relative));
}

void RestoreRecoveredFolder::TakeWhole(int fromFd, const std::string& leafName) const {
  MoveTo(fromFd, leafName, folder_);
}

void RestoreRecoveredFolder::TakeJournal(std::string_view relativePath) const {
  std::string fromLeaf;
  const UniqueFd from = workspace_.OpenParent(relativePath, false, fromLeaf);
  MoveTo(from.Get(), fromLeaf, folder_ + ".journal");
}

void RestoreRecoveredFolder::MoveTo(int fromFd, const std::string& leafName,
                                    const std::string& path) const {
  std::string leaf;
  const UniqueFd to = workspace_.OpenParent(path, true, leaf);
  for (int attempt = 1; attempt <= kMostNames; ++attempt) {
    const std::string name = attempt == 1 ? leaf : fmt::format("{} ({})", leaf, attempt);
    CrashPoint::BeforeDurableStep();
    if (::renameat2(fromFd, leafName.c_str(), to.Get(), name.c_str(), RENAME_NOREPLACE) == 0)
      return;
    if (errno != EEXIST) break;
  }
  FileErrors::ThrowForErrno(errno, "set an entry aside as", workspace_.FullPath(path));
}

}  // namespace kovra
