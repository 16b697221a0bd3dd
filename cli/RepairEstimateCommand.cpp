/*
 * Runs an estimate for the selected snapshot and prints its report. Arguments, workspace, space
 * and parallelism are settled in that order before the service is called with a progress reporter.
 * An exception becomes a failure code, whereas an unclean check in a returned result still prints
 * the full report.
 */
#include "cli/RepairEstimateCommand.h"

#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/RepairArguments.h"
#include "cli/RepairFailureReport.h"
#include "cli/RepairProgressReporter.h"
#include "cli/RepairReportWriter.h"
#include "cli/RepairWorkspace.h"
#include "core/repair/RepairEstimateService.h"

namespace kovra {
int RepairEstimateCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseSnapshot(args, true, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(true);
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  // Done before the reporter exists, so text written to standard error here cannot run into an
  // open progress line.
  const auto resolved = RepairWorkspace::ResolveSpaceAndParallel(
      *workspace, parsed.SpaceOverride, parsed.ParallelOverride, std::cerr);

  RepairProgressReporter progress("repair estimate", std::cerr,
                                  ProgressLineWriter::StandardErrorRedirected());
  RepairEstimateResult result;
  try {
    result = RepairEstimateService::Estimate(
        {*workspace, resolved.Space, parsed.Selector, resolved.Parallel}, &progress, stop);
  } catch (...) {
    progress.FinishLine(false);
    return RepairFailureReport::ExitCodeFor(
        std::cerr, std::current_exception(), "Repair estimate was canceled.",
        {.MissingFileIsNotFound = true, .ClassifyOnlyInvalidOperation = true});
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatEstimate(result, resolved.Parallel) << std::flush;
  // Damage found by the check is a normal result and not an exception, so it changes only the exit
  // code.
  return result.CleanCheck.IsClean() ? CliExitCodeClassifier::kSuccess
                                     : CliExitCodeClassifier::kDamage;
}

}  // namespace kovra
