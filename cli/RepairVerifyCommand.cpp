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
namespace {

int HandleFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OperationCanceledError&) {
    std::cerr << "Repair verify was canceled.\n" << std::flush;
    return CliExitCodeClassifier::kCanceled;
  } catch (const ArgumentError& e) {
    RepairFailureReport::PrintError(std::cerr, e);
    return CliExitCodeClassifier::kUsage;
  } catch (const FileNotFoundError& e) {
    RepairFailureReport::PrintError(std::cerr, e);
    return CliExitCodeClassifier::kNotFound;
  } catch (const std::exception& e) {
    RepairFailureReport::PrintError(std::cerr, e);
    return CliExitCodeClassifier::FromException(e, CliExitCodeClassifier::kFailure);
  }
}

}  // namespace

int RepairVerifyCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto parsed = RepairArguments::ParseSnapshot(args, false, std::cerr);
  if (parsed.ExitCode) return *parsed.ExitCode;
  const auto workspace = RepairWorkspace::Validate(true);
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  std::string space;
  try {
    space = KovraPaths::ResolveSpaceName(*workspace, parsed.SpaceOverride.value_or(""));
  } catch (...) {
    return HandleFailure(std::current_exception());
  }

  RepairProgressReporter progress("repair verify", std::cerr,
                                  RepairProgressReporter::StandardErrorRedirected());
  RepairVerifyResult result;
  try {
    result = RepairVerifyService::Verify({*workspace, space, parsed.Selector}, &progress, stop);
  } catch (...) {
    progress.FinishLine(false);
    return HandleFailure(std::current_exception());
  }
  progress.FinishLine(true);
  std::cout << RepairReportWriter::FormatVerify(result) << std::flush;
  if (!result.HasTarget()) return CliExitCodeClassifier::kNotFound;
  return result.Ok ? CliExitCodeClassifier::kSuccess : CliExitCodeClassifier::kDamage;
}

}  // namespace kovra
