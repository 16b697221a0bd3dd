#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/restore/RestoreEntryIdentity.h"

namespace kovra {

// One step of a restore run that the rollback must undo, by full paths in the workspace:
// - a move to the stash has both paths and the identity the occupant had before it moved;
// - an entry the run is about to write (a file or a link) has only `TargetPath`: the undo looks
//   there for temporary files of a write cut off, and removes nothing for it;
// - an entry the run made has `TargetPath` and the identity it had once made; `ReplacesStashed`
//   tells that the occupant of its path was moved to the stash first;
// - a file the run is about to write has `TargetPath` and `ContentHash`, the BLAKE3 (hex) of what
//   it will hold: a file found there with that content and no identity journaled (the run was
//   killed between its write and the identity's record) is the run's, since removing it loses
//   nothing the snapshot does not hold.
// `IsFolder` tells that the entry moved to the stash, or made, is a folder. Only an entry whose
// identity still matches is ever removed or replaced.
struct RestoreMovedItem {
  RestoreMovedItem() = default;
  RestoreMovedItem(std::string targetPath, std::string stashPath, bool isFolder,
                   std::optional<RestoreEntryIdentity> identity = std::nullopt,
                   bool replacesStashed = false)
      : TargetPath(std::move(targetPath)),
        StashPath(std::move(stashPath)),
        IsFolder(isFolder),
        Identity(identity),
        ReplacesStashed(replacesStashed) {}

  std::string TargetPath;
  std::string StashPath;
  bool IsFolder = false;
  std::optional<RestoreEntryIdentity> Identity;
  bool ReplacesStashed = false;
  std::string ContentHash;

  bool IsMove() const noexcept { return !StashPath.empty(); }
  bool IsCreation() const noexcept { return StashPath.empty(); }
  bool IsMade() const noexcept { return StashPath.empty() && Identity.has_value(); }
  bool IsExpectedContent() const noexcept { return !ContentHash.empty(); }
  bool operator==(const RestoreMovedItem&) const = default;
};

}  // namespace kovra
