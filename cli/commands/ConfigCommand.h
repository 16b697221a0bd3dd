#pragma once

#include "cli/host/ICliCommand.h"

namespace kovra {

// "kovra config show|init|set|validate|path": shows, writes and checks R/config.json of the
// workspace in the current directory through ConfigService. Exit codes: 0 success (also show of
// an invalid file), 1 failure, 2 usage, 4 not a workspace, 6 validate found an invalid file,
// 130 canceled. Subcommand words are case-sensitive; option words of set are not.
class ConfigCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "config"; }
  std::string_view Summary() const override;
  // CR LF line ends, ending in CR LF and four blanks.
  std::string_view Usage() const override;
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;
};

}  // namespace kovra
