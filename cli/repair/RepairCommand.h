#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/ICliCommand.h"

namespace kovra {

// "kovra repair <subcommand> ...": the front of parity repair. Reads the subcommand word (trimmed,
// ASCII case ignored) and hands the remaining arguments to that subcommand's handler, one class
// per subcommand (RepairEstimateCommand, ...); adding a subcommand is adding its class and one
// line to the table in RepairCommand.cpp. A handler parses its options (RepairArguments), checks
// the workspace (RepairWorkspace), runs one engine operation with a RepairProgressReporter on
// standard error and prints the result block (RepairReportWriter) on standard output, which gets
// nothing else.
//
// Exit codes: 0 success, 1 failure, 2 usage error (a missing or unknown subcommand too), 4 not
// found, 5 blocked for safety, 6 damage found or repair not possible, 130 cancelled.
class RepairCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "repair"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override { return UsageText(); }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  // The usage every refusal of the command and its subcommands prints after its message.
  static std::string_view UsageText();
};

}  // namespace kovra
