#include "cli/commands/RestoreCommand.h"


#include <algorithm>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "cli/commands/ExtractCommand.h"
#include "cli/host/CliCommandContext.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionTable.h"
#include "cli/host/CliOptionValue.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/SizeFormatter.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FolderProbe.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/extract/ExtractService.h"
#include "core/restore/RestoreService.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::string_view RestoreCommand::Usage() const {
  return "Usage:\r\n"
         "  kovra restore [options] <selector>\r\n"
         "\r\n"
         "Arguments:\r\n"
         "  <selector>   Snapshot selector:\r\n"
         "               - full id\r\n"
         "               - id prefix (unique)\r\n"
         "               - @N        (N-th from newest; @0 is latest)\r\n"
         "\r\n"
         "Options:\r\n"
         "  --space <space>     Use the specified space instead of the current space.\r\n"
         "  --parallel <N>      Max degree of parallelism.\r\n"
         "  --path <path>       Restore only specified path (can be specified multiple "
         "times).\r\n"
         "                      Example: --path Assets/ --path "
         "ProjectSettings/TagManager.asset\r\n"
         "\r\n"
         "Notes:\r\n"
         "  - Files not in the snapshot are NOT deleted.\r\n"
         "  - This command restores from manifest.db + CAS (logical/compact snapshots only).\r\n";
}

int RestoreCommand::Fail(const std::string& message, int code) const {
  return CliFailureReport::Fixed("Error: " + message + "\n\n" + std::string(Usage()), code);
}

int RestoreCommand::UsageError(const std::string& message) const {
  return Fail(message, CliExitCodeClassifier::kUsage);
}
int RestoreCommand::Error(const std::string& message) const {
  return Fail(message, CliExitCodeClassifier::kFailure);
}
int RestoreCommand::NotFound(const std::string& message) const {
  return Fail(message, CliExitCodeClassifier::kNotFound);
}

int RestoreCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  if (args.empty()) {
    return CliFailureReport::Usage("Error: Missing arguments.\n" + std::string(Usage()));
  }
  std::optional<std::string> spaceOption;
  std::optional<std::string> parallelText;
  std::vector<std::string> paths;
  std::vector<std::string> positionals;
  const auto refusal =
      CliOptionTable(CliOptionTable::Spelling::Exact)
          .Single({"--space"}, "--space", spaceOption)
          .Once({"--parallel"}, "--parallel", parallelText,
                [](const std::string& value) -> std::optional<std::string> {
                  const auto number = IntegerText::TryParseInt32(value);
                  if (number && *number > 0) return std::nullopt;
                  return "--parallel must be a positive integer.";
                })
          .Many({"--path"}, "--path", paths, true)
          // Option names are exact: "--Space" is the selector, and a word after it is extra.
          .Positionals(positionals, 1, "Unknown extra argument: {}")
          .UnknownOptions(&CliOptionValue::NeverAnOption)
          .Parse(args);
  if (refusal) return UsageError(refusal->Message);
  const std::optional<int> parallelOption =
      parallelText ? IntegerText::TryParseInt32(*parallelText) : std::nullopt;
  const std::optional<std::string> selector =
      positionals.empty() ? std::nullopt : std::optional(positionals.front());
  if (!selector || SnapshotSelector::IsBlank(*selector)) {
    return UsageError("Missing snapshot selector.");
  }

  const std::string w = fs::current_path().string();
  std::error_code fsError;
  if (!fs::is_directory(KovraPaths::GetKovraRoot(w), fsError)) {
    return NotFound("This directory is not a Kovra workspace.");
  }
  const std::string space = KovraPaths::ResolveSpaceName(w, spaceOption.value_or(""));
  const int requested = parallelOption ? *parallelOption : KovraConfig::BuiltInDefaultParallelism(w);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  const int parallel = requested < 1 ? 1 : std::min(requested, cpu);
  if (parallel != requested) {
    std::cerr << "Note: --parallel " << requested << " is clamped to " << parallel
              << " (cpu=" << cpu << ").\n"
              << std::flush;
  }
  const std::string manifestPath = KovraPaths::GetManifestDbPath(w);
  if (!DurableFiles::Exists(manifestPath)) {
    return NotFound(
        CliCommandContext::MissingManifestText(CliManifestWording::Short, manifestPath));
  }
  // Something other than a folder there is damage (RepositoryDamageError), not a store never made.
  if (!FolderProbe::HasFolder(KovraPaths::GetCasStoreRoot(w))) {
    return NotFound("CAS store directory not found.");
  }

  LogicalRestoreProgressReporter reporter(std::cerr, ProgressLineWriter::StandardErrorRedirected());
  std::string snapshotId;
  int code = CliExitCodeClassifier::kSuccess;
  auto closeSection = [&] {
    reporter.FlushCompletedLine();
    std::cerr << "\n" << std::flush;
  };
  auto reportError = [&](const std::exception& error) {
    return CliFailureReport::Classified("\nError: " + std::string(error.what()) + "\n", error);
  };
  try {
    ManifestDbReader reader(manifestPath);
    const ManifestSnapshotRef ref =
        SnapshotSelector::Parse(*selector, SnapshotSelectorWording::Extract)
            .ResolveReference(reader, w, space, stop);
    const auto meta = reader.GetSnapshotTreeMeta(ref.Seq, stop);
    snapshotId = meta.SnapshotId;
    if (meta.Status && *meta.Status != 1) {
      code = Error(fmt::format("Snapshot '{}' is not completed (status={}).", meta.SnapshotId,
                               *meta.Status));
      closeSection();
      return code;
    }
    const ZstdCasChunkStore chunkStore(KovraPaths::GetCasStoreRoot(w), 4);
    RestoreService service(&chunkStore);
    service.RestoreFromManifestDb(w, manifestPath, ref,
                                  paths.empty() ? std::nullopt : std::optional(paths), parallel,
                                  &reporter, &reporter, stop);
  } catch (const OperationCanceledError&) {
    code = CliFailureReport::Canceled("\nCanceled.\n");
  } catch (const ArgumentError& error) {
    code = reportError(error);
  } catch (const InvalidOperationError& error) {
    code = reportError(error);
  } catch (const IoError& error) {
    code = reportError(error);
  } catch (const SqliteError& error) {
    code = reportError(error);
  } catch (const InvalidDataError& error) {
    // Damaged or crafted repository data is a diagnosed condition, not a fault of the program.
    code = reportError(error);
  } catch (const AccessDeniedError& error) {
    code = reportError(error);
  } catch (...) {
    closeSection();
    throw;
  }
  closeSection();
  if (code != CliExitCodeClassifier::kSuccess) return code;

  std::cout << "Mode        : restore\n"
            << "Type        : logical\n"
            << "Space       : " << space << "\n"
            << "Snapshot    : " << snapshotId << "\n"
            << "Workspace   : " << w << "\n"
            << "Parallel    : " << parallel << "\n";
  if (!paths.empty()) {
    std::cout << "Paths       :\n";
    for (const auto& path : paths) std::cout << "  - " << path << "\n";
  }
  std::cout << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

std::string RestoreCommand::LogicalRestoreProgressReporter::FormatLine(
    const ExtractProgress& value, bool completed) {
  const ScaledRange scaled = SizeFormatter::ScaleBytesRange(value.DoneBytes, value.TotalBytes);
  std::string tail;
  if (value.SkippedFiles > 0 || value.RequestedFiles > 0) {
    tail = fmt::format("  skipped {}  requested {}", value.SkippedFiles, value.RequestedFiles);
  }
  return fmt::format("Restoring (logical)...  {}{}/{}  {:.1f}/{:.1f} {}{}",
                     completed ? "completed " : "", value.DoneFiles, value.FoundFiles,
                     scaled.Done, scaled.Total, scaled.Unit, tail);
}

void RestoreCommand::LogicalRestoreProgressReporter::Report(const ExtractProgress& value) {
  try {
    std::lock_guard lock(lock_);
    last_.Advance(value);
    received_ = true;
    const bool complete = last_.FoundFiles > 0 && last_.DoneFiles >= last_.FoundFiles;
    if (!throttle_.Pass(complete) || complete) return;
    line_.Overwrite(FormatLine(last_, false));
  } catch (...) {
    // A progress line that cannot be drawn must not stop the restore.
  }
}

std::string RestoreCommand::LogicalRestoreProgressReporter::FormatUndoLine(
    const RestoreUndoProgress& value) {
  return fmt::format("Undoing the restore: {} of {}", value.Done, value.Total);
}

void RestoreCommand::LogicalRestoreProgressReporter::Report(const RestoreUndoProgress& value) {
  try {
    std::lock_guard lock(lock_);
    if (undoEnded_) return;
    if (!undoing_) {
      // The restore's line stays as it stood when the run stopped.
      if (received_) line_.WriteFinal(FormatLine(last_, false));
      undoing_ = true;
    }
    lastUndo_.Done = std::max(lastUndo_.Done, value.Done);
    lastUndo_.Total = value.Total;
    const bool complete = lastUndo_.Done >= lastUndo_.Total;
    if (!throttle_.Pass(complete)) return;
    if (complete) {
      line_.WriteFinal(FormatUndoLine(lastUndo_));
      undoEnded_ = true;
    } else {
      line_.Overwrite(FormatUndoLine(lastUndo_));
    }
  } catch (...) {
    // A progress line that cannot be drawn must not stop the undo.
  }
}

void RestoreCommand::LogicalRestoreProgressReporter::FlushCompletedLine() {
  try {
    std::lock_guard lock(lock_);
    if (undoing_) {
      if (!undoEnded_) line_.WriteFinal(FormatUndoLine(lastUndo_));
      undoEnded_ = true;
    } else if (received_) {
      line_.WriteFinal(FormatLine(last_, true));
    }
  } catch (...) {
  }
}

}  // namespace kovra
