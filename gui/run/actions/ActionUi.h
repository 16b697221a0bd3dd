#pragma once

#include <QString>
#include <vector>

#include "gui/run/actions/WorkspaceCommandRun.h"
#include "gui/run/commands/CommandOutput.h"

class QWidget;

namespace kovra::gui {

// The frame every workspace action follows: run `kovra` with a progress dialog that streams its
// output and offers Cancel, and report the outcome in a message (UserMessages) whose details hold
// the folder, the command line and the tail of the output. Message dialogs are shown only when
// there is an owner window; the progress dialog always. Nothing is thrown to the caller: every
// outcome is a boolean plus the dialogs. UI thread; the calls block their caller in local event
// loops (modal dialogs, the runner).
class ActionUi {
 public:
  // True only for exit code 0. The keyboard focus goes back where it was when the run began.
  static bool RunWorkspaceCommandWithProgress(const WorkspaceCommandRun& run);
  // At most max(1, maxLines) newest items, oldest first, each ended by a line feed, until the
  // next would pass maxChars: then "...(truncated)". "(no output)" for an empty tail.
  static QString FormatTail(const std::vector<CommandOutput>& tail, int maxLines, int maxChars);
};

}  // namespace kovra::gui
