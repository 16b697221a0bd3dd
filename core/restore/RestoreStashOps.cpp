#include "core/restore/RestoreStashOps.h"

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/KovraErrors.h"

namespace kovra {

void RestoreStashOps::MovePathToStash(const ConfinedDirectory& workspace, std::string_view target,
                                      std::string_view stash, IRestoreMovedSink& journal) {
  const bool isDirectory = workspace.TypeOf(target) == ConfinedDirectory::EntryType::Directory;
  journal.Add(RestoreMovedItem{workspace.FullPath(target), workspace.FullPath(stash), isDirectory});
  CrashPoint::BeforeDurableStep();
  workspace.RenameNoReplace(target, stash);
}

void RestoreStashOps::MoveFromStashBack(const ConfinedDirectory& workspace,
                                        const RestoreMovedItem& item) {
  const std::string target = ToRelative(workspace, item.TargetPath);
  const std::string stash = ToRelative(workspace, item.StashPath);
  std::string leaf;
  workspace.OpenParent(target, true, leaf);
  CrashPoint::BeforeDurableStep();
  workspace.RenameNoReplace(stash, target);
}

bool RestoreStashOps::TryMoveFile(const ConfinedDirectory& workspace, std::string_view source,
                                  std::string_view destination) noexcept {
  try {
    workspace.RenameNoReplace(source, destination);
    return true;
  } catch (...) {
    return false;
  }
}

void RestoreStashOps::TryDeletePathBestEffort(const ConfinedDirectory& workspace,
                                              std::string_view relativePath) noexcept {
  switch (workspace.TypeOf(relativePath)) {
    case ConfinedDirectory::EntryType::None:
      return;
    case ConfinedDirectory::EntryType::Directory:
      workspace.TryRemoveEmptyDirectory(relativePath);
      return;
    case ConfinedDirectory::EntryType::File:
    case ConfinedDirectory::EntryType::Symlink:
      workspace.TryRemoveNonDirectory(relativePath);
      return;
    case ConfinedDirectory::EntryType::Other:
      return;
  }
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

bool RestoreStashOps::IsInRepositoryFolder(std::string_view relativePath) {
  constexpr std::string_view kRepositoryFolder = ".kovra";
  return relativePath.substr(0, relativePath.find('/')) == kRepositoryFolder;
}

}  // namespace kovra
