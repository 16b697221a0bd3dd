/*
 * Runs a repair, or its dry run, on the selected snapshot and derives the exit code from the
 * result. The space is resolved first, then the service works with a progress reporter. Both steps
 * send exceptions to HandleFailure, so they share one classification and the cancel text that fits
 * the mode.
 */
#include "cli/RepairRunCommand.h"

#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/RepairArguments.h"
#include "cli/RepairFailureReport.h"
#include "cli/RepairProgressReporter.h"
#include "cli/RepairReportWriter.h"
#include "cli/RepairWorkspace.h"
#include "core/common/KovraPaths.h"
#include "core/repair/RepairRunService.h"

namespace kovra {
namespace {

int HandleFailure(const std::exception_ptr& failure, bool dryRun) {
  return RepairFailureReport::ExitCodeFor(
      std::cerr, failure, dryRun ? "Repair dry-run was canceled." : "Repair run was canceled.",
      {.MissingFileIsNotFound = true, .InvalidDataIsDamage = true});
}

}  // namespace

int RepairRunCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseRun(args, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(true);
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  std::string space;
  // This step has its own try because no reporter exists yet, so there is no progress line to end
  // on failure.
  try {
    space = KovraPaths::ResolveSpaceName(*workspace, parsed.SpaceOverride.value_or(""));
  } catch (...) {
    return HandleFailure(std::current_exception(), parsed.DryRun);
  }

  RepairProgressReporter progress(parsed.DryRun ? "repair dry-run" : "repair run", std::cerr,
                                  ProgressLineWriter::StandardErrorRedirected());
  RepairRunResult result;
  try {
    result =
        RepairRunService::Run({*workspace, space, parsed.Selector, parsed.DryRun}, &progress, stop);
  } catch (...) {
    progress.FinishLine(false);
    return HandleFailure(std::current_exception(), parsed.DryRun);
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatRun(result) << std::flush;
  // Tested before Ok, so a run without a target returns the not-found code whatever Ok says. The
  // report has been printed by then in each case.
  if (!result.HasTarget()) return CliExitCodeClassifier::kNotFound;
  return result.Ok() ? CliExitCodeClassifier::kSuccess : CliExitCodeClassifier::kDamage;
}

}  // namespace kovra
