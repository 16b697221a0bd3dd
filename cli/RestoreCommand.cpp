/*
 * Restores files of a stored snapshot into the workspace in the current directory. Run parses the
 * arguments, checks that the workspace, manifest and chunk store exist, resolves the selector to a
 * snapshot and hands the work to RestoreService. Meanwhile the nested reporter keeps the latest
 * progress under a lock. Run closes the progress line once on every path out of the restore stage,
 * and prints the result block only if no error code was set.
 */
#include "cli/RestoreCommand.h"


#include <algorithm>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliOptionValue.h"
#include "cli/ExtractCommand.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/SizeFormatter.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/extract/ExtractService.h"
#include "core/restore/RestoreService.h"
#include "core/cas/snapshot/SnapshotSelector.h"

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

// Returns `code` unchanged so that a caller can report and return in one statement. The three
// wrappers below differ only in the code: 2, 1 and 4.
int RestoreCommand::Fail(const std::string& message, int code) const {
  std::cerr << "Error: " << message << "\n\n" << Usage() << std::flush;
  return code;
}

int RestoreCommand::UsageError(const std::string& message) const { return Fail(message, 2); }
int RestoreCommand::Error(const std::string& message) const { return Fail(message, 1); }
int RestoreCommand::NotFound(const std::string& message) const { return Fail(message, 4); }

int RestoreCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  if (args.empty()) {
    std::cerr << "Error: Missing arguments.\n" << Usage() << std::flush;
    return 2;
  }
  std::optional<std::string> spaceOption;
  std::optional<int> parallelOption;
  std::vector<std::string> paths;
  std::optional<std::string> selector;
  bool parallelSeen = false;
  // Branches that take a value advance `i` themselves, so a value is not read again as an
  // argument. For example, `--path --space` records "--space" as a path.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--space") {
      if (!hasValue) return UsageError("--space requires a value.");
      if (const auto error = CliOptionValue::Assign(spaceOption, "--space", args[++i])) {
        return UsageError(*error);
      }
    } else if (arg == "--parallel") {
      if (!hasValue) return UsageError("--parallel requires a value.");
      if (const auto error = CliOptionValue::Once(parallelSeen, "--parallel")) {
        return UsageError(*error);
      }
      const auto value = IntegerText::TryParseInt32(args[++i]);
      // Zero and negative values are refused here, so a later raise to 1 can only concern the
      // configured default.
      if (!value || *value <= 0) return UsageError("--parallel must be a positive integer.");
      parallelOption = *value;
    } else if (arg == "--path") {
      if (!hasValue || AsciiText::IsBlank(args[i + 1])) {
        return UsageError("--path requires a value.");
      }
      paths.push_back(args[++i]);
    } else if (CliOptionValue::LooksLikeOption(arg)) {
      // This test has to come before the selector branch, or a mistyped option would be taken as
      // the snapshot selector.
      return UsageError(CliOptionValue::UnknownOption(arg));
    } else if (!selector) {
      selector = arg;
    } else {
      return UsageError("Unknown extra argument: " + arg);
    }
  }
  if (!selector || SnapshotSelector::IsBlank(*selector)) {
    return UsageError("Missing snapshot selector.");
  }

  // The current directory itself has to be the workspace; no parent folder is tried.
  const std::string w = fs::current_path().string();
  std::error_code fsError;
  // With the error_code overload, a path that cannot be examined answers false instead of
  // throwing, and so ends as not found.
  if (!fs::is_directory(KovraPaths::GetKovraRoot(w), fsError)) {
    return NotFound("This directory is not a Kovra workspace.");
  }
  const std::string space = KovraPaths::ResolveSpaceName(w, spaceOption.value_or(""));
  const int requested = parallelOption ? *parallelOption : KovraConfig::BuiltInDefaultParallelism(w);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  // A request of 16 with cpu 8 runs with 8. The clamped value is what the service receives and
  // what the result block shows.
  const int parallel = requested < 1 ? 1 : std::min(requested, cpu);
  if (parallel != requested) {
    std::cerr << "Note: --parallel " << requested << " is clamped to " << parallel
              << " (cpu=" << cpu << ").\n"
              << std::flush;
  }
  const std::string manifestPath = KovraPaths::GetManifestDbPath(w);
  // The manifest and the chunk store are checked before either is opened, so an absent one gives
  // exit code 4 and a plain message.
  if (!fs::exists(manifestPath, fsError)) return NotFound("manifest.db not found: " + manifestPath);
  if (!fs::is_directory(KovraPaths::GetCasStoreRoot(w), fsError)) {
    return NotFound("CAS store directory not found.");
  }

  // Declared outside the try block because the progress line still has to be closed after a
  // failure.
  LogicalRestoreProgressReporter reporter(std::cerr, ProgressLineWriter::StandardErrorRedirected());
  // Filled inside the try block and kept out here for the result block, which then shows the id
  // from the metadata even when the user gave a prefix or @N.
  std::string snapshotId;
  int code = 0;
  // The newline is written even if no progress was ever reported, so later output starts on a line
  // of its own.
  auto closeSection = [&] {
    reporter.FlushCompletedLine();
    std::cerr << "\n" << std::flush;
  };
  auto reportError = [&](const std::exception& error) {
    std::cerr << "\nError: " << error.what() << "\n" << std::flush;
    return CliExitCodeClassifier::FromException(error, 1);
  };
  try {
    ManifestDbReader reader(manifestPath);
    // The selector is resolved within this workspace and space. The resulting reference supplies
    // the Seq for the metadata lookup and is passed on to the restore itself.
    const ManifestSnapshotRef ref =
        SnapshotSelector::Parse(*selector, SnapshotSelectorWording::Extract)
            .ResolveReference(reader, w, space, stop);
    const auto meta = reader.GetSnapshotTreeMeta(ref.Seq, stop);
    snapshotId = meta.SnapshotId;
    // Status 1 means completed, and a snapshot without a status is let through. Any other status
    // stops here, before the restore service is created.
    if (meta.Status && *meta.Status != 1) {
      code = Error(fmt::format("Snapshot '{}' is not completed (status={}).", meta.SnapshotId,
                               *meta.Status));
      closeSection();
      return code;
    }
    const ZstdCasChunkStore chunkStore(KovraPaths::GetCasStoreRoot(w), 4);
    // The service receives the store's address, so the store must be declared first and outlive
    // it.
    RestoreService service(&chunkStore);
    service.RestoreFromManifestDb(w, manifestPath, ref,
                                  paths.empty() ? std::nullopt : std::optional(paths), parallel,
                                  &reporter, stop);
  } catch (const OperationCanceledError&) {
    std::cerr << "\nCanceled.\n" << std::flush;
    // 130 is the shell convention for a command ended by an interrupt: 128 plus signal number 2.
    code = 130;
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
    // An exception of no listed type is not reported here. The progress line is closed first, then
    // the exception goes on to the caller.
    closeSection();
    throw;
  }
  closeSection();
  if (code != 0) return code;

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
  return 0;
}

std::string RestoreCommand::LogicalRestoreProgressReporter::FormatLine(
    const ExtractProgress& value, bool completed) {
  // Done and total are scaled together because the line shows a single unit for both.
  const ScaledRange scaled = SizeFormatter::ScaleBytesRange(value.DoneBytes, value.TotalBytes);
  std::string tail;
  // The tail appears as soon as either count is above zero, and then shows both: 3 skipped and 0
  // requested gives "skipped 3  requested 0".
  if (value.SkippedFiles > 0 || value.RequestedFiles > 0) {
    tail = fmt::format("  skipped {}  requested {}", value.SkippedFiles, value.RequestedFiles);
  }
  return fmt::format("Restoring (logical)...  {}{}/{}  {:.1f}/{:.1f} {}{}",
                     completed ? "completed " : "", value.DoneFiles, value.FoundFiles,
                     scaled.Done, scaled.Total, scaled.Unit, tail);
}

void RestoreCommand::LogicalRestoreProgressReporter::Report(const ExtractProgress& value) {
  try {
    // Report and FlushCompletedLine share last_, received_ and line_, so both hold this lock for
    // their whole work.
    std::lock_guard lock(lock_);
    // The state is updated before the throttle decides, so a report that is not drawn still counts
    // in the next line.
    last_.Advance(value);
    received_ = true;
    // Without the first condition, 0 of 0 files would count as complete before any file was found.
    const bool complete = last_.FoundFiles > 0 && last_.DoneFiles >= last_.FoundFiles;
    // The throttle is asked even for a complete state, but that state is not drawn here. At 10 of
    // 10 files the method returns and leaves the last line to FlushCompletedLine.
    if (!throttle_.Pass(complete) || complete) return;
    line_.Overwrite(FormatLine(last_, false));
  } catch (...) {
    // A progress line that cannot be drawn must not stop the restore.
  }
}

void RestoreCommand::LogicalRestoreProgressReporter::FlushCompletedLine() {
  try {
    std::lock_guard lock(lock_);
    // If nothing was reported, for instance because the selector did not resolve, no final line is
    // drawn.
    if (received_) line_.WriteFinal(FormatLine(last_, true));
  } catch (...) {
  }
}

}  // namespace kovra
