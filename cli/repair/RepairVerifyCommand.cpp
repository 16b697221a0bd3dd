/*
 * Checks a snapshot's repair set and turns the outcome into an exit code. Arguments are parsed
 * before the workspace is looked at, then the space is resolved and the service runs with its
 * progress on standard error, so standard output carries the report alone. Exceptions from
 * resolving the space and from the check go through one failure report with the same exit rules.
 */
#include "cli/repair/RepairVerifyCommand.h"

#include <iostream>

#include "cli/host/CliExitCodeClassifier.h"
#include "cli/progress/RepairProgressReporter.h"
#include "cli/repair/RepairArguments.h"
#include "cli/repair/RepairFailureReport.h"
#include "cli/repair/RepairReportWriter.h"
#include "cli/repair/RepairWorkspace.h"
#include "core/common/KovraPaths.h"
#include "core/repair/operations/RepairVerifyService.h"

namespace kovra {
namespace {

// A link, FIFO or other damage where kovra keeps its own files is what verify reports: 6.
constexpr RepairFailureReport::ExitRules kExitRules{.MissingFileIsNotFound = true,
                                                    .InvalidDataIsDamage = true};

}  // namespace

int RepairVerifyCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseSnapshot(args, false, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(true);
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  std::string space;
  try {
    // An absent --space is passed as empty text, which selects the current space.
    space = KovraPaths::ResolveSpaceName(*workspace, parsed.SpaceOverride.value_or(""));
  } catch (...) {
    return RepairFailureReport::ExitCodeFor(
        std::cerr, std::current_exception(), "Repair verify was canceled.",
        kExitRules);
  }

  RepairProgressReporter progress("repair verify", std::cerr,
                                  ProgressLineWriter::StandardErrorRedirected());
  RepairVerifyResult result;
  try {
    result = RepairVerifyService::Verify({*workspace, space, parsed.Selector}, &progress, stop);
  } catch (...) {
    // Ends the progress line first, because the failure text goes to the same stream.
    progress.FinishLine(false);
    return RepairFailureReport::ExitCodeFor(
        std::cerr, std::current_exception(), "Repair verify was canceled.",
        kExitRules);
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatVerify(result) << std::flush;
  // Tested before Ok, so that a snapshot without a repair set exits as not found and not as
  // damaged; the report has been printed by then in both cases.
  if (!result.HasTarget()) return CliExitCodeClassifier::kNotFound;
  return result.Ok ? CliExitCodeClassifier::kSuccess : CliExitCodeClassifier::kDamage;
}

}  // namespace kovra
