/*
 * Prepares a repair from the selected snapshot and prints the outcome. Run settles arguments,
 * workspace, space and parallelism, then calls the service with a progress reporter. An exception
 * goes to HandleFailure, which picks out the unclean source before leaving the rest to the shared
 * classification.
 */
#include "cli/RepairPrepareCommand.h"

#include <iostream>

#include "cli/CliExitCodeClassifier.h"
#include "cli/RepairArguments.h"
#include "cli/RepairFailureReport.h"
#include "cli/RepairProgressReporter.h"
#include "cli/RepairReportWriter.h"
#include "cli/RepairWorkspace.h"
#include "core/common/AsciiText.h"
#include "core/repair/RepairPrepareService.h"

namespace kovra {
namespace {

int HandleFailure(const std::exception_ptr& failure) {
  // Rethrowing is how the stored exception's type can be examined. The match relies on the wording
  // of the message, so changing that text where it is thrown would also change the exit code.
  try {
    std::rethrow_exception(failure);
  } catch (const InvalidOperationError& e) {
    // Missing or damaged chunk files in the source are damage to report, not a failed run.
    if (AsciiText::ContainsIgnoreCase(e.what(), "source snapshot is not clean")) {
      RepairFailureReport::PrintError(std::cerr, e);
      std::cerr << "repair prepare aborted.\n" << std::flush;
      return CliExitCodeClassifier::kDamage;
    }
  } catch (...) {
  }
  // Reached by an InvalidOperationError with other wording, which leaves the handler above
  // normally, and by other types, which the empty handler swallows. The untouched pointer still
  // holds the original failure.
  return RepairFailureReport::ExitCodeFor(
      std::cerr, failure, "Repair prepare was canceled.",
      {.MissingFileIsNotFound = true, .ClassifyOnlyInvalidOperation = true});
}

}  // namespace

int RepairPrepareCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseSnapshot(args, true, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(true);
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  const auto resolved = RepairWorkspace::ResolveSpaceAndParallel(
      *workspace, parsed.SpaceOverride, parsed.ParallelOverride, std::cerr);

  RepairProgressReporter progress("repair prepare", std::cerr,
                                  ProgressLineWriter::StandardErrorRedirected());
  RepairPrepareResult result;
  try {
    result = RepairPrepareService::Prepare(
        {*workspace, resolved.Space, parsed.Selector, resolved.Parallel}, &progress, stop);
  } catch (...) {
    // The progress line must be ended before HandleFailure prints to the same stream.
    progress.FinishLine(false);
    return HandleFailure(std::current_exception());
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatPrepare(result, resolved.Parallel) << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
