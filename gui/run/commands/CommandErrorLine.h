#pragma once

#include <QString>
#include <vector>

#include "gui/run/commands/CommandOutput.h"

namespace kovra::gui {

// The line of a failed run that says why it failed, for the message that reports the failure:
// `kovra` writes its reason to standard error, where its progress lines go too.
class CommandErrorLine {
 public:
  // The newest standard-error line of `tail` that begins with "Error: ", else its newest
  // standard-error line that is neither blank nor a progress line, with the lines of the same
  // message right before it (up to three lines, no blank or progress line between: "Another
  // Kovra process is already running for this repository." above "Lock: <path>"), trimmed; empty
  // when there is none. A progress line is a redrawn state ("GC... scanning cas...  done 2
  // garbage 0", "Saving (CAS). scanning.  done 1", "repair verify: starting repair verify") or a
  // bare phase title ending in "...". `stream` names where to look: a command that reports its
  // findings on standard output (repair verify) is read there when its standard error says
  // nothing.
  static QString From(const std::vector<CommandOutput>& tail,
                      CommandOutputKind stream = CommandOutputKind::StdErr);
  // `message`, with the run's error line beneath it when there is one; a line longer than 100
  // characters is cut there with "…" (a chunk hash is no word a message can wrap).
  static QString Beneath(const QString& message, const std::vector<CommandOutput>& tail);
  // The same with a reason found elsewhere (empty: `message` alone).
  static QString Beneath(const QString& message, const QString& reason);
};

}  // namespace kovra::gui
