#pragma once

#include <string>
#include <vector>

namespace kovra {

// A restore killed half-way leaves replaced entries of the working folder in its stash
// (R/tmp/restore-stash/<run id>) with its journal beside it, and perhaps temporary files of
// cut-off writes in the working folder; a save would then record the stashed entries as deleted
// and the temporary files as the user's. So every command that takes the repository lock first
// calls Run: a run whose journal records that it finished loses its stash (the restore had
// completed, and the stash holds only what it replaced), and every other run is undone
// (RestoreRollback), which touches only what the run left as it left it, puts each stashed entry
// back where its place is free and sets the rest aside into W/.kovra/recovered/<run id>. A journal
// that cannot be trusted is set aside with its stash, once, as is an entry there that belongs to
// no run (into W/.kovra/recovered/<its name>). A run whose undo failed for a reason
// that may pass (access denied, an I/O error) stays for the next command, and saves refuse while
// anything is left in R/tmp/restore-stash.
//
// Called under the repository lock, on the main thread.
class InterruptedRestoreRecovery {
 public:
  // One line for standard error per run found, saying what was done or why the run stays; none
  // when there is no run. Never throws.
  static std::vector<std::string> Run(const std::string& workspaceRoot) noexcept;
};

}  // namespace kovra
