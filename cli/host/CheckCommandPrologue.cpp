#include "cli/host/CheckCommandPrologue.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/Cancellation.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

int CheckPrologueUsageError(std::string_view usage, const std::string& message,
                            bool exampleLine = false) {
  std::string text = message + "\n";
  if (exampleLine) text += "       Example: --parallel 4\n";
  return CliFailureReport::Usage(text + std::string(usage) + "\n");
}

}  // namespace

std::optional<int> CheckCommandPrologue::Open(const std::vector<std::string>& args,
                                              const Request& request, Opened& opened,
                                              std::stop_token stop) {
  if (args.empty()) return CheckPrologueUsageError(request.Usage, "Error: Missing arguments.");
  std::optional<std::string> space;
  std::optional<std::string> parallel;
  std::vector<std::string> selectors;
  CliOptionTable table;
  table.Single({"--space"}, "--space", space)
      .Once({"--parallel"}, "--parallel", parallel,
            [](const std::string& value) -> std::optional<std::string> {
              const auto number = IntegerText::TryParseInt32(value);
              if (number && *number > 0) return std::nullopt;
              return "--parallel must be a positive integer.";
            });
  if (request.MoreOptions) request.MoreOptions(table);
  const auto refusal = table.Positionals(selectors, 1, "Too many arguments.")
                           .UnknownWording("Unknown option '{}'.")
                           .UnknownOptions(request.IsOptionWord)
                           .Parse(args);
  if (refusal) {
    // The parallelism's own errors add an example before the usage.
    const bool example = refusal->Word == "--parallel" &&
                         refusal->What != CliOptionRefusal::Kind::Repeated;
    return CheckPrologueUsageError(request.Usage, "Error: " + refusal->Message, example);
  }
  if (selectors.empty() || SnapshotSelector::IsBlank(selectors.front())) {
    return CheckPrologueUsageError(request.Usage, "Error: Snapshot selector is required.");
  }
  ThrowIfCancellationRequested(stop);

  const auto context = CliCommandContext::Open();
  if (!context) return CliExitCodeClassifier::kNotFound;
  opened.Workspace = context->Workspace();
  opened.ManifestPath = context->ManifestPath();
  if (parallel) opened.Parallel = IntegerText::TryParseInt32(*parallel);

  try {
    opened.Space = context->Space(space);
    if (!context->RequireManifest(request.ManifestWording)) {
      return CliExitCodeClassifier::kNotFound;
    }
    // An emptied manifest.db holds no table to read: the history it recorded is lost, which is
    // damage to report as save reports it, and without history it is as good as absent.
    if (const auto lost = ManifestDb::DescribeLostHistory(opened.ManifestPath)) {
      return CliFailureReport::Fixed(
          "Error: " + *lost + " Put the lost manifest.db back (from a backup or a copy).\n",
          CliExitCodeClassifier::kDamage);
    }
    std::error_code sizeError;
    if (std::filesystem::file_size(opened.ManifestPath, sizeError) == 0 && !sizeError) {
      return CliFailureReport::NotFound(
          CliCommandContext::MissingManifestText(request.ManifestWording, opened.ManifestPath));
    }
    const auto parsed = SnapshotSelector::Parse(selectors.front(), SnapshotSelectorWording::Check);
    ManifestDbReader reader(opened.ManifestPath);
    opened.Snapshot = parsed.ResolveReference(reader, opened.Workspace, opened.Space, stop);
    if (request.ReadHeader) opened.Header = reader.GetSnapshotHeader(opened.Snapshot.Seq, stop);
    opened.Lost = LostSnapshotFolders::Find(reader, opened.Workspace, opened.Space, stop);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const RepositoryDamageError& failure) {
    // A link or special file in place of the database or its folders is what a check reports.
    return CliFailureReport::Fixed("Error: " + std::string(failure.what()) + "\n",
                                   CliExitCodeClassifier::kDamage);
  } catch (const std::exception& failure) {
    return CliFailureReport::Classified("Error: " + std::string(failure.what()) + "\n", failure);
  }
  return std::nullopt;
}

int CheckCommandPrologue::Workers(const Opened& opened) {
  const int requested = opened.Parallel ? *opened.Parallel
                                        : KovraConfig::BuiltInDefaultParallelism(opened.Workspace);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  const int parallel = std::max(1, std::min(requested, cpu));
  if (parallel != requested) {
    CliFailureReport::Write(
        fmt::format("Note: --parallel {} is clamped to {} (cpu={}).\n", requested, parallel, cpu));
  }
  return parallel;
}

}  // namespace kovra
