#include "cli/commands/GcCommand.h"


#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "cli/host/CliErrorText.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliNumberText.h"
#include "cli/host/CliOptionTable.h"
#include "cli/host/CliWorkspace.h"
#include "cli/progress/GcProgressReporter.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/gc/GcFeatureFactory.h"
#include "core/gc/GcOptions.h"

namespace kovra {

namespace {

constexpr std::string_view kGcUsage =
    "Usage:\n"
    "  kovra gc [--dry-run] [--vacuum] [--parallel <N>] [--no-cas] [--no-db]\n"
    "\n"
    "Options:\n"
    "  --dry-run         Do not delete anything. Only report what would be removed.\n"
    "  --vacuum          Run VACUUM for cache DB (heavy).\n"
    "  --parallel <N>    Override parallelism for CAS deletion. N must be a positive integer.\n"
    "  --no-cas          Skip CAS cleanup.\n"
    "  --no-db           Skip cache DB maintenance.";

int UsageError(std::string_view message) {
  return CliFailureReport::Usage(fmt::format("{}\n{}\n", message, kGcUsage));
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

std::string Size(std::int64_t bytes) { return GcProgressReporter::FormatSize(bytes); }

}  // namespace

std::string_view GcCommand::Summary() const {
  return "Garbage-collect unreachable CAS objects and maintain cache DBs.";
}

std::string_view GcCommand::Usage() const { return kGcUsage; }

std::string GcCommand::FormatElapsed(std::chrono::nanoseconds elapsed) {
  std::int64_t ticks = elapsed.count() / 100;
  std::string text;
  if (ticks < 0) {
    text = "-";
    ticks = -ticks;
  }
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  const std::int64_t fraction = ticks % kTicksPerSecond;
  std::int64_t seconds = ticks / kTicksPerSecond;
  const std::int64_t days = seconds / 86400;
  seconds %= 86400;
  if (days > 0) text += fmt::format("{}.", days);
  text += fmt::format("{:02}:{:02}:{:02}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  if (fraction != 0) text += fmt::format(".{:07}", fraction);
  return text;
}

std::string GcCommand::FormatReport(const GcReport& r, const GcOptions& options) {
  std::string out;
  const auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  line(fmt::format("DryRun      : {}", BoolText(options.DryRun)));
  line(fmt::format("Parallel    : {}", options.MaxDegreeOfParallelism));
  if (options.CleanCas) {
    line("");
    line("CAS");
    line(fmt::format("  Total     : {} objects, {}", r.CasTotalObjects, Size(r.CasTotalBytes)));
    line(fmt::format("  Garbage   : {} objects, {}", r.CasGarbageObjects, Size(r.CasGarbageBytes)));
    if (options.DryRun) {
      line("  Deleted   : (dry-run)");
    } else {
      line(fmt::format("  Deleted   : {} objects, {}", r.CasDeletedObjects, Size(r.CasDeletedBytes)));
    }
    if (r.CasBadFilesFound > 0) {
      line("");
      line("CAS (.bad)");
      if (options.DryRun) {
        line(fmt::format("  Found     : {} files, {} (dry-run)", r.CasBadFilesFound,
                         Size(r.CasBadBytesFound)));
      } else {
        line(fmt::format("  Found     : {} files, {}", r.CasBadFilesFound, Size(r.CasBadBytesFound)));
        line(fmt::format("  Deleted   : {} files, {}", r.CasBadFilesDeleted,
                         Size(r.CasBadBytesDeleted)));
      }
    }
    line("");
    line("Trees");
    line(fmt::format("  Manifest  : candidates={} rows", r.ManifestTreeGarbageRows));
    line(fmt::format("  TreeStore : candidates={} files", r.TreeStoreGarbageFiles));
    if (options.DryRun) {
      line("  Deleted   : (dry-run)");
    } else {
      line(fmt::format("  DB Deleted: {} rows", r.ManifestTreeDeletedRows));
      line(fmt::format("  FS Deleted: {} files", r.TreeStoreDeletedFiles));
    }
  } else {
    line("");
    line("CAS");
    line("  Skipped   : --no-cas");
    line("");
    line("Trees");
    line("  Skipped   : --no-cas");
  }
  line("");
  line("Cache DB");
  if (options.CleanCacheDb) {
    line(fmt::format("  Optimized : {}", BoolText(r.CacheDbOptimized)));
    line(fmt::format("  Vacuumed  : {}", BoolText(r.CacheDbVacuumed)));
  } else {
    line("  Skipped   : --no-db");
  }
  line("");
  line(fmt::format("Elapsed     : {}", FormatElapsed(r.Elapsed)));
  return out;
}

int GcCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  GcOptions options;
  std::optional<std::string> parallel;
  const auto refusal =
      CliOptionTable()
          .Flag({"--dry-run"}, options.DryRun)
          .Flag({"--vacuum"}, options.VacuumCacheDb)
          .Flag({"--no-cas"}, options.CleanCas, false)
          .Flag({"--no-db"}, options.CleanCacheDb, false)
          .Once({"--parallel"}, "--parallel", parallel,
                [](const std::string& value) -> std::optional<std::string> {
                  const auto number = IntegerText::TryParseInt32(value);
                  if (number && *number > 0) return std::nullopt;
                  return "--parallel must be a positive integer.";
                })
          .Parse(args);
  if (refusal) return UsageError("Error: " + refusal->Message);
  const std::optional<std::int32_t> requested =
      parallel ? IntegerText::TryParseInt32(*parallel) : std::nullopt;
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;

  const int wanted = requested.value_or(KovraConfig::BuiltInDefaultParallelism(*workspace));
  const int processors = std::max(1, KovraConfig::AvailableProcessorCount());
  const int effective = wanted < 1 ? 1 : std::min(wanted, processors);
  if (effective != wanted) {
    CliFailureReport::Write(fmt::format("Note: --parallel {} is clamped to {} (cpu={}).\n", wanted,
                                        effective, processors));
  }
  options.WorkspaceRoot = *workspace;
  options.CleanTemp = true;
  options.BucketPrefixLength = 3;
  options.MaxDegreeOfParallelism = effective;

  GcProgressReporter reporter(options, stderr, !ProgressLineWriter::StandardErrorRedirected());
  // Lines on standard error only tell how the run goes: one that cannot be written (a full disk
  // behind a redirection) never stops the collection.
  CliFailureReport::Write(options.DryRun ? "GC (dry-run)...\n" : "GC...\n");
  try {
    auto service = GcFeatureFactory::CreateService();
    const GcReport report = service->Run(options, &reporter, stop);
    reporter.FinishLine(true);
    for (const auto& kept : report.KeptTempEntries) {
      CliFailureReport::Write(fmt::format(
          "Note: Kept the restore stash '{}': it holds files an interrupted restore moved aside. "
          "Move them back or delete the folder yourself.\n",
          kept));
    }
    std::fputs(FormatReport(report, options).c_str(), stdout);
    std::fflush(stdout);
  } catch (const OperationCanceledError&) {
    reporter.FinishLine(true);
    return CliFailureReport::Canceled("Canceled.\n");
  } catch (const std::exception&) {
    reporter.FinishLine(true);
    // Always 1: a failed collection is not classified by its words.
    return CliFailureReport::Failed(
        CliErrorText::FailedBecause("GC failed.", std::current_exception()) + "\n");
  }
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
