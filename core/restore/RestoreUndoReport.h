#pragma once

#include <string>
#include <string_view>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/restore/RestoreUndoOutcome.h"

namespace kovra {

// The sentences that tell the user what the undo of a restore run did (RestoreRollback): what
// went back, what was removed, what was kept because it changed since, which entries wait in the
// recovery folder and why, and which steps failed with their paths and causes.
class RestoreUndoReport {
 public:
  // `subject` names the run ("a restore that was interrupted (run <id>)"); the text starts with
  // it. The outcome must not be Finished.
  static std::string Describe(const ConfinedDirectory& workspace, std::string_view subject,
                              std::string_view stashFolder, const RestoreUndoOutcome& outcome);
};

}  // namespace kovra
