#include "cli/VersionCommand.h"

#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliFailureReport.h"
#include "cli/CliVersion.h"
#include "core/common/AsciiText.h"

namespace kovra {

std::string_view VersionCommand::Summary() const { return "Show the Kovra CLI version."; }

std::string_view VersionCommand::Usage() const {
  return "Usage:\n"
         "    kovra version\n"
         "    kovra version --json\n"
         "\n"
         "Description:\n"
         "    Shows the current Kovra CLI version.\n"
         "\n"
         "Options:\n"
         "    --json\n"
         "        Output machine-readable JSON.";
}

int VersionCommand::Run(const std::vector<std::string>& args, std::stop_token) {
  if (args.empty()) {
    fmt::print(stdout, "Kovra CLI {}\n", CliVersion::Text());
    return CliExitCodeClassifier::kSuccess;
  }
  if (args.size() == 1 && AsciiText::EqualsIgnoreCase(args[0], "--json")) {
    const nlohmann::json document = {{"version", CliVersion::Text()}};
    fmt::print(stdout, "{}\n", document.dump(2));
    return CliExitCodeClassifier::kSuccess;
  }
  CliFailureReport::Write(fmt::format("unknown option: {}\n", fmt::join(args, " ")));
  fmt::print(stdout, "Use:\n{}\n", Usage());
  return CliExitCodeClassifier::kUsage;
}

}  // namespace kovra
