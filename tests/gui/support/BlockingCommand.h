#pragma once

#include <stop_token>

#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandOutputBatcher.h"
#include "gui/run/commands/CommandService.h"

namespace kovra::test {

// Runs `cmd` through `commands` to its end, waiting in a local event loop: for tests that check
// the runner's results one run after another. The result is cancelled when cancel was requested
// and the child then exited with a code other than 0 (a child that finished its work anyway,
// with 0, completed), or when the child exited with 130 by itself. Throws the result's Error
// (ArgumentError, InvalidOperationError, CommandStartError). `stop` may be requested from any
// thread; the sink is called on the UI thread.
gui::CommandResult RunToEnd(gui::CommandService& commands, const gui::CommandLine& cmd,
                            const gui::CommandProgressSink& progress, std::stop_token stop);

}  // namespace kovra::test
