#include "support/ChildProcess.h"

#include <unistd.h>

#include "support/PipedChild.h"

namespace kovra::test {

std::string KovraBinary() { return KOVRA_CLI_PATH; }

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  PipedChild child = PipedChild::Spawn(argv, options, options.input.has_value(), nullptr);
  ProcessResult result;
  child.Drain(options.input.value_or(""), result);
  if (child.in >= 0) close(child.in);
  close(child.out);
  close(child.err);
  result.exitCode = child.WaitForExitCode();
  return result;
}

ProcessResult RunKovra(const std::vector<std::string>& args, const ProcessOptions& options) {
  std::vector<std::string> argv{KovraBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, options);
}

}  // namespace kovra::test
