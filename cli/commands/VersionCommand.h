#pragma once

#include "cli/host/ICliCommand.h"

namespace kovra {

// "kovra version [--json]": prints the program's version. Needs no workspace and takes no lock.
class VersionCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "version"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  bool NeedsRepositoryLock() const override { return false; }
  // No arguments: plain line; exactly "--json" (any case): JSON; else exit 2.
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;
};

}  // namespace kovra
