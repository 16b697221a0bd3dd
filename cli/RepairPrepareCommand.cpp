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
  try {
    std::rethrow_exception(failure);
  } catch (const OperationCanceledError&) {
    std::cerr << "Repair prepare was canceled.\n" << std::flush;
    return CliExitCodeClassifier::kCanceled;
  } catch (const ArgumentError& e) {
    RepairFailureReport::PrintError(std::cerr, e);
    return CliExitCodeClassifier::kUsage;
  } catch (const FileNotFoundError& e) {
    RepairFailureReport::PrintError(std::cerr, e);
    return CliExitCodeClassifier::kNotFound;
  } catch (const InvalidOperationError& e) {
    RepairFailureReport::PrintError(std::cerr, e);
    if (AsciiText::ContainsIgnoreCase(e.what(), "source snapshot is not clean")) {
      std::cerr << "repair prepare aborted.\n" << std::flush;
      return CliExitCodeClassifier::kDamage;
    }
    return CliExitCodeClassifier::FromException(e, CliExitCodeClassifier::kFailure);
  } catch (const AggregateError& e) {
    if (!RepairFailureReport::IsRollbackFailure(e)) {
      RepairFailureReport::PrintError(std::cerr, e);
      return CliExitCodeClassifier::kFailure;
    }
    RepairFailureReport::PrintRollbackFailure(std::cerr, e);
    return CliExitCodeClassifier::kFailure;
  } catch (const std::exception& e) {
    RepairFailureReport::PrintError(std::cerr, e);
    return CliExitCodeClassifier::kFailure;
  }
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
                                  RepairProgressReporter::StandardErrorRedirected());
  RepairPrepareResult result;
  try {
    result = RepairPrepareService::Prepare(
        {*workspace, resolved.Space, parsed.Selector, resolved.Parallel}, &progress, stop);
  } catch (...) {
    progress.FinishLine(false);
    return HandleFailure(std::current_exception());
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatPrepare(result, resolved.Parallel) << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
