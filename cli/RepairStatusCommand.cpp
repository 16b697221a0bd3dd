/*
 * Reads the repair status of a workspace and prints it, with progress on standard error and the
 * report on standard output. The status service is given no progress sink, so the command itself
 * sends one value before the call and one after it. Both go through the reporter that is finished
 * before the report or a failure is written.
 */
#include "cli/RepairStatusCommand.h"

#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/RepairArguments.h"
#include "cli/RepairFailureReport.h"
#include "cli/RepairProgressReporter.h"
#include "cli/RepairReportWriter.h"
#include "cli/RepairWorkspace.h"
#include "core/common/KovraPaths.h"
#include "core/repair/RepairProgressReport.h"
#include "core/repair/RepairStatusService.h"

namespace kovra {
int RepairStatusCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseStatus(args, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(false);
  if (!workspace) return CliExitCodeClassifier::kNotFound;

  RepairProgressReporter progress("repair status", std::cerr,
                                  ProgressLineWriter::StandardErrorRedirected());
  RepairStatusResult result;
  try {
    RepairStatusRequest request{*workspace, std::nullopt};
    // Without an override, Space stays nullopt in the request.
    if (parsed.SpaceOverride) {
      request.Space = KovraPaths::ResolveSpaceName(*workspace, *parsed.SpaceOverride);
    }
    RepairProgressReport::Send(&progress, RepairProgressStage::Starting, "loading RepairSets");
    result = RepairStatusService::GetStatus(request, stop);
    // The count serves as both current and total: 3 sets end the line with "(3/3)", while 0 sets
    // leave the units out.
    const auto count = static_cast<std::int64_t>(result.Sets.size());
    RepairProgressReport::Send(&progress, RepairProgressStage::Completed, "repair status complete",
                               count, count, 0, 0, true);
  } catch (...) {
    // On failure the completed value was not necessarily sent, so the line is ended without
    // redrawing the newest one.
    progress.FinishLine(false);
    return RepairFailureReport::ExitCodeFor(std::cerr, std::current_exception(),
                                             "Repair status was canceled.");
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatStatus(result) << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
