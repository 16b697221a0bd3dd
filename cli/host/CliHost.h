#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "cli/host/ICliRunRecorder.h"

namespace kovra {

// The entry of the command-line program: one process runs one command. Main prepares Ctrl+C and
// standard-input cancellation and the crash-report hook, answers the help forms, looks the command
// word up, takes the repository lock when the command needs it and then sets right what killed
// runs left (InterruptedRunRecoveries), runs the command, releases the lock, hands the run to
// the recorder and gives the exit code (0 success/help, 1 for a refused file, a database of an
// unknown schema version, a thread the system could not start or a full or read-only file
// system, 2 usage, 3 lock held, 99 fatal with a crash report, 130 canceled, else the command's).
// Call it from the main thread only, once at a time per process.
class CliHost {
 public:
  using CommandFactory = std::function<CliCommandTable()>;

  // `args` are the process arguments without the program name. Never throws.
  static int Main(const std::vector<std::string>& args, const CommandFactory& createCommands,
                  ICliRunRecorder* recorder = nullptr);

  // Help, lookup, lock, the recoveries of killed runs and the command's run. Throws what the command throws and
  // RepositoryLockHeldError.
  static int Dispatch(const std::vector<std::string>& args, const CliCommandTable& commands,
                      std::stop_token stop);

  // The first command whose name or alias equals `word` ignoring ASCII case; null when none.
  static ICliCommand* ResolveCommand(const CliCommandTable& commands, std::string_view word);
  // Exactly "-h", "--help" or "help".
  static bool IsHelp(std::string_view word);
  static std::string FormatGlobalUsage(const CliCommandTable& commands);
  static std::string FormatCommandHelp(const ICliCommand& command);
  // The nearest directory at or above the current directory that contains ".kovra".
  static std::optional<std::string> FindRepoRoot();
  // 0 "success", 130 "canceled", 99 "fatal", else "failed".
  static std::string ClassifyActivityResult(int exitCode);
};

}  // namespace kovra
