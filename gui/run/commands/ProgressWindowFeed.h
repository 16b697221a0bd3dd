#pragma once

#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandOutput.h"

namespace kovra::gui {

class ProgressWindow;

// Hands one output report of a run to the run's progress dialog. Standard error, where `kovra`
// draws its progress (through a pipe one line per state), goes through AppendProgress, so the
// details keep the last state of each redrawn progress line; standard output and the runner's own
// lines go through AppendOutput. In Line mode a report is whole lines joined without the last
// terminator: it gets one, so the next report starts a line of its own. Empty reports are dropped.
// Any thread (the dialog only queues).
class ProgressWindowFeed {
 public:
  static void Append(ProgressWindow& window, const CommandOutput& output, CommandReadMode mode);
};

}  // namespace kovra::gui
