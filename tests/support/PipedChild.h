#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/ChildProcess.h"

namespace kovra::test {

// A started child and the parent's ends of its three pipes; the caller owns and closes them.
struct PipedChild {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;

  // Starts argv[0] in `options`' folder with its environment added to ours. Standard input is
  // the pipe, or /dev/null when `pipeInput` is false; `attributes` may be null. Ignores SIGPIPE
  // in this process, so a child that stops reading does not end the test.
  static PipedChild Spawn(const std::vector<std::string>& argv, const ProcessOptions& options,
                          bool pipeInput, const posix_spawnattr_t* attributes);

  // Writes `input` to `in` (if open; closed once all is written) while reading `out` and `err` to
  // their end into `result`, so that no pipe fills up and stalls the child.
  void Drain(std::string_view input, ProcessResult& result);

  // Reaps the child: its exit code, or 128 + the signal number that ended it.
  int WaitForExitCode() const;
};

}  // namespace kovra::test
