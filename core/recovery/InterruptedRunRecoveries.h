#pragma once

#include <functional>
#include <stop_token>
#include <string>

namespace kovra {

// What runs when a command takes the repository lock: every InterruptedRunRecovery, in one
// ordered list, so that no command works on what a killed run left half done. Stateless; the
// main thread, under the lock, once per command.
class InterruptedRunRecoveries {
 public:
  // Runs the recoveries in their order (for a command that only reads, those that run for one)
  // and hands each line a recovery reports to `report` when that recovery ends, before the next
  // one starts. Throws OperationCanceledError when `stop` was requested before the first one
  // changed anything; nothing else.
  static void Run(const std::string& workspaceRoot, bool readingCommand, std::stop_token stop,
                  const std::function<void(const std::string& line)>& report);
};

}  // namespace kovra
