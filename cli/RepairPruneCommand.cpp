/*
 * Carries a repair prune from arguments to exit code, with progress on standard error and the
 * report on standard output. A dry run takes the same path: the flag travels in the request and
 * changes the progress prefix, while the service is called either way.
 */
#include "cli/RepairPruneCommand.h"

#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/RepairArguments.h"
#include "cli/RepairFailureReport.h"
#include "cli/RepairProgressReporter.h"
#include "cli/RepairReportWriter.h"
#include "cli/RepairWorkspace.h"
#include "core/common/KovraPaths.h"
#include "core/repair/RepairPruneService.h"

namespace kovra {
int RepairPruneCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParsePrune(args, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(false);
  if (!workspace) return CliExitCodeClassifier::kNotFound;

  RepairProgressReporter progress(parsed.DryRun ? "repair prune dry-run" : "repair prune",
                                  std::cerr, ProgressLineWriter::StandardErrorRedirected());
  RepairPruneResult result;
  try {
    RepairPruneRequest request{*workspace, {}, parsed.DryRun};
    // A request without an override keeps its default Space. A name that fails to resolve is
    // handled below, like a failed prune.
    if (parsed.SpaceOverride) {
      request.Space = KovraPaths::ResolveSpaceName(*workspace, *parsed.SpaceOverride);
    }
    result = RepairPruneService::Prune(request, &progress, stop);
  } catch (...) {
    progress.FinishLine(false);
    // Passes no classification options, unlike the estimate, prepare and run commands, so the
    // defaults of ExitCodeFor apply.
    return RepairFailureReport::ExitCodeFor(std::cerr, std::current_exception(),
                                             "Repair prune was canceled.");
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatPrune(result) << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
