#include "gui/commands/CommandLine.h"

#include "gui/commands/CommandLineFormatter.h"

namespace kovra::gui {

QString CommandLine::ArgumentsForDisplay() const { return CommandLineFormatter::Format(ArgumentList); }

}  // namespace kovra::gui
