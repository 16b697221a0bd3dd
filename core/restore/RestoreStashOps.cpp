#include "core/restore/RestoreStashOps.h"

#include <cerrno>

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {

void RestoreStashOps::MovePathToStash(const ConfinedDirectory& workspace, std::string_view target,
                                      std::string_view stash, IRestoreMovedSink& journal) {
  std::string leaf;
  const UniqueFd folder = workspace.OpenParent(target, false, leaf);
  const auto identity = RestoreEntryIdentity::At(folder.Get(), leaf.c_str());
  if (!identity) FileErrors::ThrowForErrno(errno, "look at the entry", workspace.FullPath(target));
  journal.Add(RestoreMovedItem{workspace.FullPath(target), workspace.FullPath(stash),
                               identity->IsFolder(), identity});
  CrashPoint::BeforeDurableStep();
  workspace.RenameNoReplace(target, stash);
}

std::string RestoreStashOps::ToRelative(const ConfinedDirectory& workspace,
                                        std::string_view fullPath) {
  const std::string prefix = workspace.RootPath() == "/" ? "/" : workspace.RootPath() + "/";
  if (fullPath.size() <= prefix.size() || fullPath.substr(0, prefix.size()) != prefix) {
    throw InvalidOperationError(fmt::format(
        "The path '{}' is blocked for safety: it is not below the workspace '{}'.", fullPath,
        workspace.RootPath()));
  }
  return std::string(fullPath.substr(prefix.size()));
}

std::string RestoreStashOps::ParentOf(std::string_view relativePath) {
  const auto slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(relativePath.substr(0, slash));
}

}  // namespace kovra
