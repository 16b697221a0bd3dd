/*
 * Verifies a selected snapshot and turns the outcome into an exit code. Arguments come first, then
 * the workspace and its manifest, then the space name, and a failed step returns before the next
 * one starts. Progress and failures go to standard error, while the finished report goes to
 * standard output.
 */
#include "cli/RepairVerifyCommand.h"

#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/RepairArguments.h"
#include "cli/RepairFailureReport.h"
#include "cli/RepairProgressReporter.h"
#include "cli/RepairReportWriter.h"
#include "cli/RepairWorkspace.h"
#include "core/common/KovraPaths.h"
#include "core/repair/RepairVerifyService.h"

namespace kovra {
int RepairVerifyCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseSnapshot(args, false, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(true);
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  std::string space;
  try {
    // This has its own try block because no progress line exists yet that a failure would have to
    // finish.
    space = KovraPaths::ResolveSpaceName(*workspace, parsed.SpaceOverride.value_or(""));
  } catch (...) {
    return RepairFailureReport::ExitCodeFor(
        std::cerr, std::current_exception(), "Repair verify was canceled.",
        {.MissingFileIsNotFound = true});
  }

  RepairProgressReporter progress("repair verify", std::cerr,
                                  ProgressLineWriter::StandardErrorRedirected());
  RepairVerifyResult result;
  try {
    result = RepairVerifyService::Verify({*workspace, space, parsed.Selector}, &progress, stop);
  } catch (...) {
    progress.FinishLine(false);
    return RepairFailureReport::ExitCodeFor(
        std::cerr, std::current_exception(), "Repair verify was canceled.",
        {.MissingFileIsNotFound = true});
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatVerify(result) << std::flush;
  // The target is tested before Ok, so a selection with nothing to verify gives kNotFound whatever
  // Ok holds.
  if (!result.HasTarget()) return CliExitCodeClassifier::kNotFound;
  return result.Ok ? CliExitCodeClassifier::kSuccess : CliExitCodeClassifier::kDamage;
}

}  // namespace kovra
