#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace kovra::gui {

enum class CommandOutputKind {
  StdOut = 0,
  StdErr = 1,
  // A line written by the runner itself (start, exit, canceled).
  System = 2,
};

// One piece of a run's output: a line (Line mode), a chunk (Chunk mode) or a runner line, stamped
// with the local time at which the runner took it in.
struct CommandOutput {
  QDateTime Timestamp;
  CommandOutputKind Kind = CommandOutputKind::StdOut;
  QString Text;

  bool operator==(const CommandOutput&) const = default;
};

// The outcome of one run. `Tail` holds the run's newest items, oldest first; `ExitCode` is
// present for every run whose child started (a child ended by a signal gets 128 + signal).
// `Error` is set instead when the run never got a child: a blank program name, another run of
// the same service, or a program the system could not start (CommandStartError).
struct CommandResult {
  QUuid RunId;
  std::optional<int> ExitCode;
  bool WasCancelled = false;
  std::chrono::nanoseconds Elapsed{0};
  std::vector<CommandOutput> Tail;
  std::exception_ptr Error;

  bool operator==(const CommandResult&) const = default;
};

}  // namespace kovra::gui
