#pragma once

#include <string>
#include <string_view>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/restore/IRestoreMovedSink.h"
#include "core/restore/RestoreMovedItem.h"

namespace kovra {

// The moves of a restore run within the workspace: an occupant goes to the stash by one rename(2),
// never replacing anything and never following a link (a link is moved as itself, whatever it
// points to), and the path helpers of the run and its undo. All paths are relative to the
// workspace and reached through its ConfinedDirectory; journal items carry the full paths. Each
// move is a CrashPoint, so tests can end the process right before any of them. Stateless.
class RestoreStashOps {
 public:
  // Records the move in `journal` with the identity of the entry at `target`, then moves it to
  // `stash` (whose parent must exist). The record comes first so that a process killed in between
  // leaves no move unjournaled; a failed move throws (FileErrors types, IoError when `stash`
  // exists), and its record, whose stash entry never came to be, is passed over by the undo
  // (RestoreRollback).
  static void MovePathToStash(const ConfinedDirectory& workspace, std::string_view target,
                              std::string_view stash, IRestoreMovedSink& journal);
  // The workspace-relative form of a full path below the workspace; InvalidOperationError
  // ("blocked for safety") for any other path.
  static std::string ToRelative(const ConfinedDirectory& workspace, std::string_view fullPath);
  // The folder holding a relative path ("" for a name at the top).
  static std::string ParentOf(std::string_view relativePath);
};

}  // namespace kovra
