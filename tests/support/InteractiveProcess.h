#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kovra::test {

// A child process the test talks to while it runs: write to its standard input, read its standard
// output line by line, send it signals, then wait for its end. Standard error is collected at the
// end (keep it under a pipe's capacity). One thread at a time.
class InteractiveProcess {
 public:
  explicit InteractiveProcess(const std::vector<std::string>& argv,
                              const ProcessOptions& options = {});
  ~InteractiveProcess();
  InteractiveProcess(const InteractiveProcess&) = delete;
  InteractiveProcess& operator=(const InteractiveProcess&) = delete;

  // Blocks until a whole line (without its "\n") arrives; empty at end of output.
  std::string ReadLine();
  void WriteInput(const std::string& text);
  void CloseInput();
  void Signal(int signalNumber);
  // Closes standard input if still open, drains both outputs and reaps the child.
  ProcessResult Wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pendingOut_;
  bool reaped_ = false;
};

}  // namespace kovra::test
