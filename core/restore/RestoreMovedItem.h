#pragma once

#include <string>

namespace kovra {

// One step of a restore run that the rollback must undo, by full paths in the workspace.
// A move to the stash has both paths; an entry the run created (a folder, a file or a link it
// wrote where nothing stood, or where the occupant was stashed) has an empty `StashPath`.
// `IsDirectoryMove` marks a moved or created folder.
struct RestoreMovedItem {
  std::string TargetPath;
  std::string StashPath;
  bool IsDirectoryMove = false;

  bool IsCreation() const noexcept { return StashPath.empty(); }
  bool operator==(const RestoreMovedItem&) const = default;
};

}  // namespace kovra
