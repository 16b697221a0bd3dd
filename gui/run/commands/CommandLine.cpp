/*
 * Gives a command's arguments their display text by delegating to the formatter.
 */
#include "gui/run/commands/CommandLine.h"

#include "gui/run/commands/CommandLineFormatter.h"

namespace kovra::gui {

QString CommandLine::ArgumentsForDisplay() const { return CommandLineFormatter::Format(ArgumentList); }

}  // namespace kovra::gui
