#include "cli/commands/SaveCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

#include "cli/host/CliCommandContext.h"
#include "cli/host/CliErrorText.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionTable.h"
#include "core/activity/SensitiveOptions.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/fs/FolderProbe.h"
#include "core/save/CompactPipeline.h"
#include "core/save/ISaveObserver.h"
#include "core/save/SaveEngine.h"

namespace kovra {
namespace {

std::optional<int> ParsePositiveInt(std::string_view text) {
  const std::string trimmed(AsciiText::Trim(text));
  if (trimmed.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(trimmed.c_str(), &end, 10);
  if (end == trimmed.c_str() || *end != '\0' || errno == ERANGE || value <= 0 ||
      value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// The save's observer on the terminal: progress goes to the reporter on standard error, the skip
// summary is kept for the result block.
class SaveLineObserver final : public ISaveObserver {
 public:
  explicit SaveLineObserver(std::unique_ptr<ProgressReporter<SaveProgress>> reporter)
      : reporter_(std::move(reporter)) {}
  void Report(const SaveProgress& value) override { reporter_->Report(value); }
  void OnSkipLine(const std::string& line) override { skipLines_.push_back(line); }
  void OnWarning(const std::string& line) override { std::cerr << line << "\n" << std::flush; }
  ProgressReporter<SaveProgress>& Reporter() { return *reporter_; }
  const std::vector<std::string>& SkipLines() const { return skipLines_; }

 private:
  std::unique_ptr<ProgressReporter<SaveProgress>> reporter_;
  std::vector<std::string> skipLines_;
};

}  // namespace

std::string_view SaveCommand::Usage() const {
  return "Usage:\n"
         "  kovra save [--full] [--parallel <N>] [--space <space>] [--dir <path>]... [--file "
         "<path>]... [--base <snapshot>] [-m <message> | --message <message>]\n"
         "\n"
         "Options:\n"
         "  --full           Create a CAS snapshot by fully reprocessing all files,\n"
         "                   ignoring any existing file meta cache.\n"
         "\n"
         "  --parallel <N>   Override the default parallelism for file processing.\n"
         "                   N must be a positive integer.\n"
         "\n"
         "  --space <space>  Use the specified space instead of the current space.\n"
         "\n"
         "  --dir <path>     Scoped save: scan ONLY the specified directory subtree "
         "(workspace-relative)\n"
         "                   and replace that subtree in the new snapshot.\n"
         "                   Multiple --dir may be specified.\n"
         "\n"
         "  --file <path>    Scoped save: scan ONLY the specified file (workspace-relative)\n"
         "                   and upsert that file in the new snapshot.\n"
         "                   Multiple --file may be specified.\n"
         "\n"
         "  --base <spec>    Base snapshot for scoped save.\n"
         "                   <spec> may be a full snapshot_id, an ID prefix, or @N (offset from "
         "latest).\n"
         "                   If omitted for scoped save, latest snapshot in the space is used.\n"
         "\n"
         "  -m, --message    Write a note to <id>/note.md.\n"
         "                   If omitted, an empty <id>/note.md is created.\n";
}

std::unique_ptr<ProgressReporter<SaveProgress>> SaveCommand::CreateSaveCompactProgressReporter(
    bool scoped) {
  ProgressReporter<SaveProgress>::Getters getters{
      [](const SaveProgress& p) { return p.ProcessedFiles; },
      [](const SaveProgress& p) { return p.TotalFiles; },
      [](const SaveProgress& p) { return p.ProcessedBytes; },
      [](const SaveProgress& p) { return p.TotalBytes; },
      nullptr,
      [](const SaveProgress& p) { return p.IsTotalFinalized; }};
  if (scoped) getters.Path = [](const SaveProgress& p) { return p.CurrentFile; };
  return std::make_unique<ProgressReporter<SaveProgress>>(
      scoped ? "Saving (scoped)." : "Saving (CAS).", std::move(getters), std::cerr,
      ProgressLineWriter::StandardErrorRedirected());
}

int SaveCommand::UsageError(std::string_view usage, const std::string& line) {
  return CliFailureReport::Usage(line + "\n" + std::string(usage));
}

bool SaveCommand::ParseArguments(const std::vector<std::string>& args, Options& options) const {
  std::optional<std::string> parallel;
  const auto refusal =
      CliOptionTable()
          .Flag({"--full"}, options.Full)
          .Single({"--space"}, "--space", options.Space)
          .Once({"--parallel"}, "--parallel", parallel,
                [](const std::string& value) -> std::optional<std::string> {
                  if (ParsePositiveInt(value)) return std::nullopt;
                  return "--parallel must be a positive integer.";
                })
          .Many({"--dir"}, "--dir", options.Dirs, false)
          .Many({"--file"}, "--file", options.Files, false)
          .Single({"--base"}, "--base", options.Base)
          .Once({"-m", "--message"}, "-m/--message", options.Message)
          .MatchedBy(SensitiveOptions::IsSaveMessageOption)
          .Parse(args);
  if (refusal) {
    UsageError(Usage(), "Error: " + refusal->Message);
    return false;
  }
  if (parallel) options.Parallel = ParsePositiveInt(*parallel);
  const bool scoped = !options.Dirs.empty() || !options.Files.empty();
  if (!scoped && options.Base && !AsciiText::IsBlank(*options.Base)) {
    UsageError(Usage(), "Error: --base is only valid with --dir/--file (scoped save).");
    return false;
  }
  return true;
}

std::optional<std::string> SaveCommand::ScopeKindError(const std::string& workspaceRoot,
                                                       const Options& options) {
  // Only what exists is judged, without following a link: a missing scope means "delete", and a
  // link or an escape is the engine's to refuse.
  const auto kindOf = [&workspaceRoot](const std::string& scope) -> std::optional<mode_t> {
    const std::string path = KovraPaths::Combine(workspaceRoot, AsciiText::Trim(scope));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mode;
  };
  for (const auto& scope : options.Dirs) {
    const auto mode = kindOf(scope);
    if (mode && !S_ISDIR(*mode) && !S_ISLNK(*mode) &&
        std::find(options.Files.begin(), options.Files.end(), scope) == options.Files.end()) {
      return "Error: --dir '" + scope + "' is not a folder. Use --file for a file.";
    }
  }
  for (const auto& scope : options.Files) {
    const auto mode = kindOf(scope);
    if (mode && S_ISDIR(*mode)) {
      return "Error: --file '" + scope + "' is a folder. Use --dir for a folder.";
    }
  }
  return std::nullopt;
}

int SaveCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  Options options;
  if (!ParseArguments(args, options)) return CliExitCodeClassifier::kUsage;
  return RunParsed(options, Usage(), stop);
}

int SaveCommand::RunParsed(const Options& options, std::string_view usage, std::stop_token stop) {
  const auto context = CliCommandContext::Open();
  if (!context) return CliExitCodeClassifier::kNotFound;
  const std::string& w = context->Workspace();
  const std::string space = context->Space(options.Space);
  if (!KovraSpaceNameRules::IsValid(space)) {
    return CliFailureReport::Failed("Error: Invalid space name '" + space + "'.\n" +
                                    "       Space name must match: [a-z][a-z0-9_-]{0,63}\n");
  }
  // Something other than a folder in the space's place is damage (RepositoryDamageError), not a
  // space never made.
  if (!FolderProbe::HasFolder(KovraPaths::GetSnapshotsSpacePath(w, space))) {
    return CliFailureReport::NotFound("Error: Space '" + space + "' does not exist.\n" +
                                      "       Create the space first, then run save again.\n");
  }
  if (const auto error = ScopeKindError(w, options)) return UsageError(usage, *error);

  const int requested =
      options.Parallel ? *options.Parallel : KovraConfig::BuiltInDefaultParallelism(w);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  // The engine runs no more workers than this; the note tells when that is fewer than asked.
  const int parallel = requested < 1 ? 1 : CompactPipeline::WorkerCountFor(requested);
  if (parallel != requested) {
    std::cerr << "Note: --parallel " << requested << " is clamped to " << parallel
              << " (cpu=" << cpu << ").\n"
              << std::flush;
  }

  SaveRequest request{.WorkspaceRoot = w,
                      .Space = space,
                      .Message = options.Message,
                      .Full = options.Full,
                      .DirScopes = options.Dirs,
                      .FileScopes = options.Files,
                      .BaseSelector = options.Base,
                      .Workers = parallel,
                      .SkipWhenUnchanged = options.SkipWhenUnchanged};
  SaveLineObserver observer(CreateSaveCompactProgressReporter(request.Scoped()));
  SaveResult result;
  try {
    result = SaveEngine::Run(request, &observer, stop);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("\nCanceled.\n");
  } catch (const std::exception& error) {
    // The writer's failure wraps its cause (a tree file that cannot be stored, say): show both.
    return CliFailureReport::Classified(
        "\nError:\n" + CliErrorText::FailureChain(std::current_exception()) + "\n", error);
  }

  observer.Reporter().FlushCompletedLine();
  std::cerr << "\n" << std::flush;
  if (result.UnchangedSince) {
    std::cout << "No changes since " << *result.UnchangedSince << ".\n" << std::flush;
    if (result.CacheWarning) std::cerr << "\n" << *result.CacheWarning << "\n" << std::flush;
    return CliExitCodeClassifier::kSuccess;
  }
  if (result.Scoped) {
    const ScopedSaveSummary& scoped = *result.Scoped;
    std::cout << "Base        : " << scoped.BaseSnapshotId << " (seq=" << scoped.BaseSeq << ")\n"
              << "ScopeDirs   : " << scoped.ScopeDirs << " (missing->delete " << scoped.MissingDirs
              << ")\n"
              << "ScopeFiles  : " << scoped.ScopeFiles << " (missing->delete "
              << scoped.MissingFiles << ")\n"
              << "Deletes     : " << scoped.Deletes << "\n";
  }
  if (!observer.SkipLines().empty()) {
    std::cout << "Skipped\n";
    for (const auto& line : observer.SkipLines()) std::cout << "  " << line << "\n";
    std::cout << "\n";
  }
  const bool scoped = request.Scoped();
  const char* mode = scoped ? (options.Full ? "scoped (CAS, full rehash)"
                                             : "scoped (CAS, incremental)")
                            : (options.Full ? "full (CAS, full rescan)" : "CAS (incremental)");
  std::cout << "Mode        : " << mode << "\n"
            << "Space       : " << space << "\n"
            << "Snapshot    : " << result.SnapshotId << "\n"
            << "ManifestDB  : " << result.ManifestPath << "\n"
            << "ZstdLevel   : " << result.ZstdLevel << "\n"
            << "Parallel    : " << parallel << "\n"
            << std::flush;
  if (result.CacheWarning) std::cerr << "\n" << *result.CacheWarning << "\n" << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
