#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// One kind of trace that a killed or failed run leaves in a repository, and how the next command
// sets it right before it starts. What it looks for and what it does are written beside its entry
// in InterruptedRunRecoveries.cpp; its own header holds the contract.
struct InterruptedRunRecovery {
  // Whether a command that only reads runs it too (it takes the same exclusive lock); false for
  // a recovery that must wait for a command that writes.
  bool RunsForReadingCommand = true;
  // Sets right what it finds in the repository of `workspaceRoot` and gives the lines for
  // standard error, one per trace whose outcome the user must know (what was done, or why the
  // trace stays); none when nothing was found. Called under the repository lock on the main
  // thread. Throws only OperationCanceledError, when `stop` was requested before it changed
  // anything; every other failure leaves the trace for the next command.
  std::vector<std::string> (*Run)(const std::string& workspaceRoot, std::stop_token stop) = nullptr;
};

}  // namespace kovra
