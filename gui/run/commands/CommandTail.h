#pragma once

#include <QString>
#include <vector>

#include "gui/run/commands/CommandOutput.h"

namespace kovra::gui {

// The newest output of a run as the text a result message shows in its details.
class CommandTail {
 public:
  // At most max(1, maxLines) newest items, oldest first, each ended by a line feed, until the
  // next would pass maxChars: then "...(truncated)". "(no output)" for an empty tail. Of the
  // states of one redrawn progress line (standard-error items of one ProgressLineLabel, one right
  // after the other) only the last is kept, as the progress dialog keeps it.
  static QString Format(const std::vector<CommandOutput>& tail, int maxLines, int maxChars);
};

}  // namespace kovra::gui
