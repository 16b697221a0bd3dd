#include "cli/commands/ExtractCommand.h"


#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "cli/host/CliCommandContext.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionTable.h"
#include "cli/host/CliOptionValue.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbPath.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/SizeFormatter.h"
#include "core/common/fs/FolderProbe.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/extract/ExtractOutputStaging.h"
#include "core/extract/ExtractService.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// The path with every link in its existing part resolved, so that a link into the repository
// cannot hide an output folder there.
std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

bool IsExtractComplete(const ExtractProgress& value) {
  return (value.FoundFiles > 0 && value.DoneFiles >= value.FoundFiles) ||
         (value.FoundFiles == 0 && value.RequestedFiles > 0 && value.SkippedFiles > 0);
}

// A failure of the extraction itself, below the progress line.
std::string ExtractFailureText(const std::exception& error) {
  return "\nError: " + std::string(error.what()) + "\n";
}

// How a run whose extraction failed ends, once what it wrote is gone: a cancel, and a failure
// the repository's data, the arguments or the machine explain, end the command with their code;
// anything else is a fault of the program and passes on to the host.
int EndFailedExtract(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("\nCanceled.\n");
  } catch (const std::exception& error) {
    // Damaged or crafted repository data (InvalidDataError) is a diagnosed condition too.
    const bool diagnosed = dynamic_cast<const ArgumentError*>(&error) != nullptr ||
                           dynamic_cast<const InvalidOperationError*>(&error) != nullptr ||
                           dynamic_cast<const IoError*>(&error) != nullptr ||
                           dynamic_cast<const InvalidDataError*>(&error) != nullptr ||
                           dynamic_cast<const AccessDeniedError*>(&error) != nullptr ||
                           dynamic_cast<const SqliteError*>(&error) != nullptr;
    if (!diagnosed) throw;
    return CliFailureReport::Classified(ExtractFailureText(error), error);
  }
}

// Removes what the run wrote, drawing how far the removal got: it takes as long as a fair part
// of the writing did.
void Discard(ExtractOutputStaging& staging, ExtractCommand::ProgressTracker& tracker) {
  const std::int64_t total = tracker.Last().DoneFiles;
  std::atomic<std::int64_t> removed{0};
  staging.Discard([&](std::int64_t count) {
    tracker.ReportRemoval(removed.fetch_add(count) + count, total, false);
  });
  if (total > 0 || removed.load() > 0) tracker.ReportRemoval(removed.load(), total, true);
}

}  // namespace

std::string_view ExtractCommand::Usage() const {
  return "Usage:\n"
         "  kovra extract [--space <space>] [--parallel <N>] --output <dir> <selector>\n"
         "  kovra extract [--space <space>] [--parallel <N>] --output <dir> <selector> "
         "<path>...\n"
         "  kovra extract [--space <space>] [--parallel <N>] --output <dir> <selector> [--file "
         "<path>]... [--dir <path>]...\n"
         "\n"
         "Arguments:\n"
         "  <selector>   Snapshot selector:\n"
         "               - full id\n"
         "               - id prefix (unique)\n"
         "               - @N        (N-th from newest; @0 is latest)\n"
         "  <path>...    Optional list of file paths (RelativePath stored in manifest.db).\n"
         "               If omitted, all entries in the snapshot are extracted.\n"
         "\n"
         "Options:\n"
         "  --space <space>   Use the specified space instead of the current space.\n"
         "  --output <dir>    Target directory for extracted files.\n"
         "                    - REQUIRED.\n"
         "                    - MUST be empty or not exist.\n"
         "                    - MUST NOT be under the Kovra root.\n"
         "  --parallel <N>    Max degree of parallelism for file-level extract.\n"
         "                    If omitted, defaults to config.defaultParallelism.\n"
         "  --file <path>     Extract only the specified file (RelativePath).\n"
         "                    - can be specified multiple times.\n"
         "  --dir <path>      Extract only entries under the specified directory (prefix "
         "match).\n"
         "                    - can be specified multiple times.\n"
         "\n"
         "Notes:\n"
         "  - When --file/--dir is used, positional <path>... must not be used together.\n"
         "  - Paths must match the RelativePath values stored in manifest.db.\n";
}

int ExtractCommand::UsageError(std::initializer_list<std::string_view> lines,
                               bool withUsage) const {
  std::string text;
  for (const auto line : lines) text += std::string(line) + "\n";
  if (withUsage) text += Usage();
  return CliFailureReport::Usage(text);
}

std::optional<int> ExtractCommand::Parse(const std::vector<std::string>& args,
                                         Options& options) const {
  std::optional<std::string> parallel;
  std::vector<std::string> positionals;
  const auto refusal =
      CliOptionTable()
          .Single({"--space"}, "--space", options.Space)
          .Once({"--output", "-o"}, "--output", options.Output)
          .Once({"--parallel"}, "--parallel", parallel,
                [](const std::string& value) -> std::optional<std::string> {
                  const auto number = IntegerText::TryParseInt32(value);
                  if (number && *number > 0) return std::nullopt;
                  return "--parallel must be a positive integer.";
                })
          .Many({"--file"}, "--file", options.Files, true)
          .Many({"--dir"}, "--dir", options.Dirs, true)
          // An unrecognised option is the selector or a path, which then is not found.
          .Positionals(positionals)
          .UnknownOptions(&CliOptionValue::NeverAnOption)
          .Parse(args);
  if (refusal) {
    const std::string line = "Error: " + refusal->Message;
    // The parallelism's own errors show an example instead of the whole usage.
    if (refusal->Word == "--parallel" && refusal->What != CliOptionRefusal::Kind::Repeated) {
      return UsageError({line, "       Example: --parallel 4"}, false);
    }
    return UsageError({line});
  }
  if (parallel) options.Parallel = IntegerText::TryParseInt32(*parallel);
  if (!positionals.empty()) {
    options.Selector = positionals.front();
    options.Positional.assign(positionals.begin() + 1, positionals.end());
  }
  if (!options.Selector || SnapshotSelector::IsBlank(*options.Selector)) {
    return UsageError({"Error: Missing snapshot selector."});
  }
  if (!options.Output || AsciiText::IsBlank(*options.Output)) {
    return UsageError({"Error: --output <dir> is required.",
                       "       Example: kovra extract --output ./restore @0"});
  }
  if (!options.Positional.empty() && (!options.Files.empty() || !options.Dirs.empty())) {
    return UsageError({"Error: Do not mix positional <path>... with --file/--dir.",
                       "       Use only --file/--dir for selected extract."});
  }
  return std::nullopt;
}

int ExtractCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  if (args.empty()) return UsageError({"Error: Missing arguments."});
  Options options;
  if (const auto code = Parse(args, options)) return *code;
  ThrowIfCancellationRequested(stop);

  const auto context = CliCommandContext::Open();
  if (!context) return CliExitCodeClassifier::kNotFound;
  const std::string& w = context->Workspace();
  const std::string r = KovraPaths::GetKovraRoot(w);
  // Something other than a folder there is damage (RepositoryDamageError), not a store never made.
  if (!FolderProbe::HasFolder(KovraPaths::GetCasStoreRoot(w))) {
    return CliFailureReport::NotFound(
        "Error: CAS store directory not found.\n"
        "       This workspace may not contain any compact snapshots yet.\n");
  }
  if (!context->RequireManifest(CliManifestWording::Extract)) {
    return CliExitCodeClassifier::kNotFound;
  }
  const std::string manifestPath = context->ManifestPath();
  const std::string space = context->Space(options.Space);

  const int requested = options.Parallel ? *options.Parallel : KovraConfig::BuiltInDefaultParallelism(w);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  const int parallel = requested < 1 ? 1 : std::min(requested, cpu);
  if (parallel != requested) {
    std::cerr << "Note: --parallel " << requested << " is clamped to " << parallel
              << " (cpu=" << cpu << ").\n"
              << std::flush;
  }

  std::string output;
  try {
    output = fs::absolute(*options.Output).lexically_normal().string();
    while (output.size() > 1 && output.back() == '/') output.pop_back();
  } catch (const std::exception& error) {
    return CliFailureReport::Failed("Error: Invalid --output path: " + std::string(error.what()) +
                                    "\n");
  }
  if (KovraPaths::IsUnderDirectory(output, r) ||
      KovraPaths::IsUnderDirectory(ResolvedPath(output), ResolvedPath(r))) {
    return CliFailureReport::Fixed("Error: --output directory must not be under the Kovra root.\n"
                                   "       Kovra root: " + r + "\n" +
                                   "       Please choose another directory for --output.\n",
                                   CliExitCodeClassifier::kSafetyBlocked);
  }
  std::error_code fsError;
  const auto outputStatus = fs::symlink_status(output, fsError);
  const bool existed = fs::exists(outputStatus);
  // A file, or a link, at the output path is no empty folder either: refused like one.
  if (existed && (!fs::is_directory(output, fsError) || !fs::is_empty(output, fsError))) {
    return CliFailureReport::Failed("Error: --output directory must be empty (or not exist).\n"
                                    "       Output: " + output + "\n");
  }

  // Removing what a cancelled or failed extract wrote is as parallel as the writing was.
  std::optional<ExtractOutputStaging> staging;
  try {
    staging.emplace(output, parallel, stop);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("\nCanceled.\n");
  } catch (const std::exception& error) {
    return CliFailureReport::Failed("Error: Could not create the --output directory '" + output +
                                    "': " + error.what() + "\n");
  }

  const std::optional<std::vector<std::string>> files =
      options.Positional.empty() && options.Files.empty()
          ? std::nullopt
          : std::optional([&] {
              std::vector<std::string> all = options.Positional;
              all.insert(all.end(), options.Files.begin(), options.Files.end());
              return all;
            }());
  const std::optional<std::vector<std::string>> dirs =
      options.Dirs.empty() ? std::nullopt : std::optional(options.Dirs);
  ProgressTracker tracker(std::cerr, ProgressLineWriter::StandardErrorRedirected());
  try {
    const ZstdCasChunkStore chunkStore(KovraPaths::GetCasStoreRoot(w), 4);
    ManifestDbReader reader(manifestPath);
    const ManifestSnapshotRef snapshot =
        SnapshotSelector::Parse(*options.Selector, SnapshotSelectorWording::Extract)
            .ResolveReference(reader, w, space, stop);
    ExtractService service(&chunkStore);
    service.ExtractSelected(manifestPath, snapshot, files, dirs, staging->WriteRoot(), parallel,
                            &tracker, stop);
    staging->Publish();
  } catch (...) {
    Discard(*staging, tracker);
    return EndFailedExtract(std::current_exception());
  }
  tracker.FlushCompletedLine();
  std::cerr << "\n" << std::flush;

  const ExtractProgress last = tracker.Last();
  std::cout << "Space       : " << space << "\n"
            << "Selector    : " << *options.Selector << "\n"
            << "ManifestDb  : " << manifestPath << "\n"
            << "OutputRoot  : " << output << "\n"
            << "Parallel    : " << parallel << "\n";
  if (last.RequestedFiles > 0) {
    std::cout << "Requested   : " << last.RequestedFiles << "\n"
              << "Skipped     : " << last.SkippedFiles << " (not found in snapshot)\n";
  }
  if (!files && !dirs) {
    std::cout << "Extracted   : all entries in snapshot.\n" << std::flush;
    return CliExitCodeClassifier::kSuccess;
  }
  std::vector<std::string> foundFiles, missingFiles, foundDirs, missingDirs;
  for (const auto& path : files.value_or(std::vector<std::string>{})) {
    const std::string clean = ManifestDbPath::NormalizeRelPath(path);
    if (clean.empty()) continue;
    (fs::is_regular_file(fs::path(output) / clean, fsError) ? foundFiles : missingFiles)
        .push_back(clean);
  }
  for (const auto& path : dirs.value_or(std::vector<std::string>{})) {
    const std::string clean = ManifestDbPath::NormalizeRelPath(path);
    if (clean.empty()) continue;
    (fs::is_directory(fs::path(output) / clean, fsError) ? foundDirs : missingDirs)
        .push_back(clean);
  }
  std::cout << "Extracted   :\n";
  if (!foundFiles.empty()) {
    std::cout << "Files       :\n";
    for (const auto& path : foundFiles) std::cout << "  - " << path << "\n";
  }
  if (!foundDirs.empty()) {
    std::cout << "Dirs        :\n";
    for (const auto& path : foundDirs) std::cout << "  - " << path << "\n";
  }
  if (!missingFiles.empty() || !missingDirs.empty()) {
    std::cout << "Missing     :\n";
    for (const auto& path : missingFiles) std::cout << "  - " << path << "\n";
    for (const auto& path : missingDirs) std::cout << "  - " << path << "\n";
  }
  std::cout << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

std::string ExtractCommand::ProgressTracker::FormatLine(const ExtractProgress& value,
                                                        bool completed) {
  const ScaledRange scaled = SizeFormatter::ScaleBytesRange(value.DoneBytes, value.TotalBytes);
  std::string tail;
  if (value.RequestedFiles > 0 || value.SkippedFiles > 0) {
    tail = fmt::format("  req {}  skip {}", value.RequestedFiles, value.SkippedFiles);
  }
  return fmt::format("Extracting... {}...  done {}  found {}  {:.1f}/{:.1f} {}{}",
                     completed ? "completed" : "scanning", value.DoneFiles, value.FoundFiles,
                     scaled.Done, scaled.Total, scaled.Unit, tail);
}

void ExtractCommand::ProgressTracker::Report(const ExtractProgress& value) {
  try {
    std::lock_guard lock(lock_);
    last_.Advance(value);
    const bool complete = IsExtractComplete(last_);
    if (!throttle_.Pass(complete) || complete) return;
    line_.Overwrite(FormatLine(last_, false));
  } catch (...) {
    // A progress line that cannot be drawn must not stop the extraction.
  }
}

void ExtractCommand::ProgressTracker::FlushCompletedLine() {
  try {
    std::lock_guard lock(lock_);
    line_.WriteFinal(FormatLine(last_, true));
  } catch (...) {
  }
}

void ExtractCommand::ProgressTracker::ReportRemoval(std::int64_t removed, std::int64_t total,
                                                    bool completed) {
  try {
    std::lock_guard lock(lock_);
    // The last count is drawn once, as the completed line.
    if ((!completed && removed >= total) || !throttle_.Pass(completed)) return;
    // Links and files the counters missed are removed too; the total never reads below the count.
    const std::string line =
        fmt::format("Removing extracted files: {} of {}", removed, std::max(removed, total));
    if (completed) {
      line_.WriteFinal(line);
    } else {
      line_.Overwrite(line);
    }
  } catch (...) {
  }
}

ExtractProgress ExtractCommand::ProgressTracker::Last() {
  std::lock_guard lock(lock_);
  return last_;
}

}  // namespace kovra
