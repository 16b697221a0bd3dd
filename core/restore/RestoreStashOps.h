#pragma once

#include <string>
#include <string_view>

#include "core/common/ConfinedDirectory.h"
#include "core/restore/IRestoreMovedSink.h"
#include "core/restore/RestoreMovedItem.h"

namespace kovra {

// The moves of a restore run within the workspace: an occupant goes to the stash and comes back
// from it by one rename(2) each, never replacing anything and never following a link (a link is
// moved as itself, whatever it points to). All paths are relative to the workspace and reached
// through its ConfinedDirectory; journal items carry the full paths. Each move is a CrashPoint, so
// tests can end the process right before any of them. Stateless; one thread.
class RestoreStashOps {
 public:
  // Records the move in `journal`, then moves the entry at `target` to `stash` (whose parent must
  // exist). The record comes first so that a process killed in between leaves no move unjournaled;
  // a failed move throws (FileErrors types, IoError when `stash` exists), and its record, whose
  // stash entry never came to be, is passed over by the undo (RestoreRollback).
  static void MovePathToStash(const ConfinedDirectory& workspace, std::string_view target,
                              std::string_view stash, IRestoreMovedSink& journal);
  // Moves a stashed item back to its target, creating the target's missing parent folders.
  // Throws when the move fails (for example when something now stands at the target).
  static void MoveFromStashBack(const ConfinedDirectory& workspace, const RestoreMovedItem& item);
  // Renames `source` to `destination` without replacing; false on any failure.
  static bool TryMoveFile(const ConfinedDirectory& workspace, std::string_view source,
                          std::string_view destination) noexcept;
  // Removes what stands at the path: a link itself (never its target), a file, or a folder only
  // when it is empty. Never fails.
  static void TryDeletePathBestEffort(const ConfinedDirectory& workspace,
                                      std::string_view relativePath) noexcept;
  // The workspace-relative form of a full path below the workspace; InvalidOperationError
  // ("blocked for safety") for any other path.
  static std::string ToRelative(const ConfinedDirectory& workspace, std::string_view fullPath);
  // The folder holding a relative path ("" for a name at the top).
  static std::string ParentOf(std::string_view relativePath);
  // Whether a relative path lies in the repository folder .kovra (or is that folder), where a
  // restore never writes.
  static bool IsInRepositoryFolder(std::string_view relativePath);
};

}  // namespace kovra
