#pragma once

#include "cli/host/ICliCommand.h"

namespace kovra {

// "kovra space list|create|use|rename|current|delete": manages the spaces of the workspace in
// the current directory through SpaceService. Results go to standard output; refusals print
// their message alone on standard error. Exit codes: 0 success or no arguments, 2 usage, 4 not a
// workspace or not found, 5 blocked for safety, 1 any other failure (CliExitCodeClassifier).
class SpaceCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "space"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;
};

}  // namespace kovra
