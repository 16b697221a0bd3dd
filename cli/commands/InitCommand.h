#pragma once

#include "cli/host/ICliCommand.h"

namespace kovra {

// `kovra init`: turns the current directory into a workspace (InitService). Runs without the
// repository lock. Exit codes: 0 initialized or already initialized, 1 failure, 2 arguments
// given, 130 cancelled.
class InitCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "init"; }
  std::string_view Summary() const override {
    return "Initialize a Kovra workspace in the current directory.";
  }
  std::string_view Usage() const override;
  bool NeedsRepositoryLock() const override { return false; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;
};

}  // namespace kovra
