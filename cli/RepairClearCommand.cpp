/*
 * Carries a repair clear from arguments to exit code. Bad arguments or a failed workspace check
 * end the run before a progress reporter exists. After that, progress goes to standard error and
 * the finished report to standard output, so the two can be read apart.
 */
#include "cli/RepairClearCommand.h"

#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/RepairArguments.h"
#include "cli/RepairFailureReport.h"
#include "cli/RepairProgressReporter.h"
#include "cli/RepairReportWriter.h"
#include "cli/RepairWorkspace.h"
#include "core/common/KovraPaths.h"
#include "core/repair/RepairClearService.h"

namespace kovra {
int RepairClearCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseClear(args, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(false);
  if (!workspace) return CliExitCodeClassifier::kNotFound;

  RepairProgressReporter progress(parsed.DryRun ? "repair clear dry-run" : "repair clear",
                                  std::cerr, ProgressLineWriter::StandardErrorRedirected());
  RepairClearResult result;
  try {
    RepairClearRequest request{*workspace, std::nullopt, parsed.AllSpaces, parsed.DryRun,
                               parsed.Force};
    // Without an override, Space stays nullopt. Resolving inside the try means that a failure here
    // is reported like one of the clear itself.
    if (parsed.SpaceOverride) {
      request.Space = KovraPaths::ResolveSpaceName(*workspace, *parsed.SpaceOverride);
    }
    result = RepairClearService().Clear(request, &progress, stop);
  } catch (...) {
    // Ends the open progress line without a redraw, so the failure text starts on its own line.
    progress.FinishLine(false);
    return RepairFailureReport::ExitCodeFor(std::cerr, std::current_exception(),
                                             "Repair clear was canceled.");
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatClear(result) << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
