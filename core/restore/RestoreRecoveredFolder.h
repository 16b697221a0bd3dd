#pragma once

#include <string>
#include <string_view>

#include "core/common/fs/ConfinedDirectory.h"

namespace kovra {

// The one folder where the undo of restore run <run id> sets aside what it cannot put back:
// W/.kovra/recovered/<run id>, each entry at its own workspace-relative path, so the message can
// name the folder and the user finds every entry where it belongs. Nothing there is ever removed
// by kovra. Thread-safe (mkdirat and renameat2 on descriptors of the workspace).
class RestoreRecoveredFolder {
 public:
  RestoreRecoveredFolder(const ConfinedDirectory& workspace, std::string_view runId);

  // Workspace-relative: ".kovra/recovered/<run id>".
  const std::string& Folder() const noexcept { return folder_; }

  // Moves the entry `leafName` of the folder `fromFd` (a link as itself) to <folder>/`relative`,
  // making the folders on the way; when a name there is taken (a second undo of the run set an
  // entry of that path aside already) it gets " (2)", " (3)" … appended. Throws the FileErrors
  // type of the failure.
  void Take(int fromFd, const std::string& leafName, std::string_view relative) const;
  // Moves the entry `leafName` of the folder `fromFd` to the recovery folder's own place. Throws
  // the FileErrors type of the failure.
  void TakeWhole(int fromFd, const std::string& leafName) const;
  // Moves the workspace entry `relativePath` (a journal, whatever it is) to
  // .kovra/recovered/<run id>.journal. Throws the FileErrors type of the failure.
  void TakeJournal(std::string_view relativePath) const;

 private:
  void MoveTo(int fromFd, const std::string& leafName, const std::string& path) const;

  const ConfinedDirectory& workspace_;
  std::string folder_;
};

}  // namespace kovra
