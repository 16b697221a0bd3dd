#include "cli/commands/DiffCommand.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/commands/DiffJsonReport.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionTable.h"
#include "cli/host/CliWorkspace.h"
#include "cli/progress/DiffProgressHub.h"
#include "cli/progress/ProgressLineWriter.h"
#include "core/cas/manifestdb/ManifestDbKeepAlive.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ProgressThrottle.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/diff/DiffAdapterForWorkingFolder.h"
#include "core/diff/DiffPathUtil.h"
#include "core/diff/DiffService.h"
#include "core/diff/DiffSnapshotFastComparer.h"
#include "core/diff/DiffSnapshotLoader.h"
#include "core/difftext/DiffVariantRefResolver.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// A side token that is a path of the workspace names no snapshot: like a snapshot that is not
// found, it ends the command with exit code 4.
class DiffSideTokenError final : public InvalidOperationError {
 public:
  using InvalidOperationError::InvalidOperationError;
};

bool PathExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(fs::symlink_status(path, error));
}

constexpr std::int64_t kRecordsBetweenClockReads = 64;

// Counts what a working-folder side has delivered and shows it on the progress line, at most
// every 200 ms, with the final totals when the side is complete.
Generator<DiffFile> WithHashingProgress(Generator<DiffFile> files, DiffProgressHub* hub, bool left,
                                        std::stop_token stop) {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  ProgressThrottle throttle(200);
  while (files.Next()) {
    ThrowIfCancellationRequested(stop);
    DiffFile& file = files.Current();
    ++count;
    if (file.Size) bytes += *file.Size;
    // The clock is read every so many records: the comparison waits on this thread.
    if (count % kRecordsBetweenClockReads == 0 && throttle.Pass(false)) {
      hub->ReportWorking(left, count, bytes);
    }
    co_yield std::move(file);
  }
  hub->ReportWorking(left, count, bytes);
  hub->FinishWorking(left);
}

void Print(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

}  // namespace

std::string_view DiffCommand::Summary() const {
  return "Show diff between two snapshots, or snapshot vs working folder.";
}

std::string_view DiffCommand::Usage() const {
  return "Usage:\n"
         "  kovra diff <left> <right> [--l-space <space>] [--r-space <space>] [--json] "
         "[--no-list] [--limit <N>] [--prefix <path>] [--detail]\n"
         "  kovra diff <space> <left> <right> [--json] [--no-list] [--limit <N>] "
         "[--prefix <path>] [--detail]\n"
         "\n"
         "Args:\n"
         "  <space>  Optional. If omitted, CURRENT space pointer is used.\n"
         "  <left>   <id|@N|.(WorkingFolder)>\n"
         "  <right>  <id|@N|.(WorkingFolder)>\n"
         "\n"
         "Notes:\n"
         "  - <id> can be a full id or a unique prefix, or @N (N-th from newest; @0 is latest).\n"
         "  - Working folder: use '.' (or './', '.\\') only.\n"
         "  - PowerShell: quote @N. Example -> kovra diff '@1' '@0'\n"
         "  - --prefix filters by path prefix (e.g. 'src/' or 'Assets/').\n"
         "  - Summary semantics: RightOnly = only in <right>, LeftOnly = only in <left>, "
         "Changed = content differs on both sides.\n"
         "  - Progress is written to stderr (single-line overwrite, unified format).\n"
         "  - When using --l-space/--r-space:\n"
         "      - Do not provide positional <space>.\n"
         "      - '.' (WorkingFolder) is independent of space (specifying space for '.' is an "
         "error).\n"
         "\n"
         "Options:\n"
         "  --l-space <space>   Space for <left> (snapshot selectors only).\n"
         "  --r-space <space>   Space for <right> (snapshot selectors only).\n"
         "  --json              Output JSON to stdout.\n"
         "  --no-list           Output summary only.\n"
         "  --limit <N>         Max list items (rightOnly+leftOnly+changed total; includes "
         "mtimeChanged with --detail). Default 200. Use -1 for unlimited.\n"
         "  --prefix <p>        Only diff paths under prefix.\n"
         "  --detail            Also show files whose content is unchanged but mtime changed.\n";
}

bool DiffCommand::TryParseArgs(const std::vector<std::string>& args, Parsed& parsed,
                               std::string& error) {
  parsed = Parsed{};
  const auto refusal =
      CliOptionTable()
          .Flag({"--json"}, parsed.Json)
          .Flag({"--no-list"}, parsed.NoList)
          .Flag({"--detail"}, parsed.Detail)
          .Once({"--limit"}, "--limit",
                [&parsed](const std::string& value) -> std::optional<std::string> {
                  const auto limit = IntegerText::TryParseInt32(value);
                  if (!limit) return "--limit must be an integer.";
                  parsed.Limit = *limit;
                  return std::nullopt;
                })
          .Single({"--prefix"}, "--prefix", parsed.Prefix)
          .Single({"--l-space"}, "--l-space", parsed.LeftSpace)
          .Single({"--r-space"}, "--r-space", parsed.RightSpace)
          .Positionals(parsed.Positionals)
          .Parse(args);
  if (refusal) {
    error = "Error: " + refusal->Message;
    return false;
  }
  if (parsed.Positionals.size() < 2 || parsed.Positionals.size() > 3) {
    error = "Error: diff requires <left> <right>, optionally with <space>.";
    return false;
  }
  return true;
}

bool DiffCommand::IsDotToken(std::string_view token) {
  return DiffPathUtil::IsWorkingFolderToken(token);
}

bool DiffCommand::CanUseFastSnapshotDiff(const DiffOptions& options, const ResolvedInput& left,
                                         const ResolvedInput& right) {
  if (left.Kind != ResolvedKind::Snapshot || right.Kind != ResolvedKind::Snapshot) return false;
  if (AsciiText::IsBlank(left.ManifestDbPath) || left.ManifestDbPath != right.ManifestDbPath) {
    return false;
  }
  if (options.PathPrefix && !AsciiText::IsBlank(*options.PathPrefix)) return false;
  if (options.Detail) return false;
  if (options.IncludeLists && options.ListLimit < 0) return false;
  if (options.PathComparison == DiffPathComparison::Auto) return false;
  if (options.PathComparison == DiffPathComparison::OrdinalIgnoreCase &&
      (left.CaseSensitive || right.CaseSensitive)) {
    return false;
  }
  return true;
}

DiffCommand::ResolvedInput DiffCommand::ResolveInput(const std::string& workspaceRoot,
                                                     const std::string& space,
                                                     const std::string& token,
                                                     std::stop_token stop) {
  if (!IsDotToken(token) && PathExists(KovraPaths::ToFullPathIfRelative(workspaceRoot, token))) {
    throw DiffSideTokenError(
        "Path input is not supported for diff (manifest.json removed). Use '.' for working "
        "folder, or a snapshot selector (<id|@N>). Input: " +
        token);
  }
  const DiffVariantRef side = DiffVariantRefResolver::Resolve(workspaceRoot, space, token, stop);
  ResolvedInput input;
  if (side.IsWorkingFolder()) {
    input.Kind = ResolvedKind::WorkingFolder;
    return input;
  }
  input.Kind = ResolvedKind::Snapshot;
  input.CaseSensitive = side.CaseSensitive;
  input.ManifestDbPath = side.ManifestDbPath.value_or("");
  input.SnapshotId = side.SnapshotId.value_or("");
  input.SnapshotSeq = side.SnapshotSeq;
  return input;
}

void DiffCommand::WriteText(std::FILE* out, const std::string& leftSpace,
                            const std::string& rightSpace, const std::string& leftToken,
                            const std::string& rightToken, const DiffOptions& options,
                            DiffResult& result) {
  std::string head = "Diff\n";
  if (leftSpace == rightSpace) {
    head += "Space       : " + leftSpace + "\n";
  } else {
    head += "LeftSpace   : " + leftSpace + "\nRightSpace  : " + rightSpace + "\n";
  }
  head += "Left        : " + leftToken + "\nRight       : " + rightToken + "\n";
  head += "Prefix      : " + options.PathPrefix.value_or("(none)") + "\n";
  head += "\nSummary\n";
  head += fmt::format("  RightOnly : {}\n  LeftOnly  : {}\n  Changed   : {}\n  Unchanged : {}\n",
                      result.RightOnly, result.LeftOnly, result.Changed, result.Unchanged);
  if (options.Detail) head += fmt::format("  MtimeChanged : {}\n", result.MtimeChanged);
  head += "\n";
  Print(out, head);
  if (!options.IncludeLists) return;
  Print(out, fmt::format("Files (limit {}){}\n", options.ListLimit,
                         result.Truncated ? "  [TRUNCATED]" : ""));
  const auto list = [&](const char* heading, const char* marker, DiffPathSink& paths) {
    if (paths.Count() == 0) return;
    Print(out, std::string(heading) + "\n");
    paths.ForEach([&](const std::string& path) { Print(out, marker + path + "\n"); });
  };
  list("  RightOnly", "    > ", *result.RightOnlyPaths);
  list("  LeftOnly", "    < ", *result.LeftOnlyPaths);
  list("  Changed", "    * ", *result.ChangedPaths);
  if (options.Detail) list("  MtimeChanged", "    ~ ", *result.MtimeChangedPaths);
}

// A comparison holds both sides' records, some 30 MB for a source tree of 80,000 files, made by
// a dozen threads.
std::size_t DiffCommand::HeapPad() const { return kPaddedHeap; }

int DiffCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  const std::string& w = *workspace;

  Parsed parsed;
  std::string parseError;
  const auto usageError = [&](const std::string& line) {
    return CliFailureReport::Usage(fmt::format("{}\n{}", line, Usage()));
  };
  if (!TryParseArgs(args, parsed, parseError)) return usageError(parseError);
  if (parsed.Positionals.size() == 3 && (parsed.LeftSpace || parsed.RightSpace)) {
    return usageError("Error: Do not combine positional <space> with --l-space/--r-space.");
  }

  std::string leftSpace;
  std::string rightSpace;
  std::string leftToken;
  std::string rightToken;
  if (parsed.Positionals.size() == 2) {
    const std::string defaultSpace = KovraPaths::ResolveSpaceName(w);
    leftSpace = parsed.LeftSpace ? KovraPaths::ResolveSpaceName(w, *parsed.LeftSpace) : defaultSpace;
    rightSpace =
        parsed.RightSpace ? KovraPaths::ResolveSpaceName(w, *parsed.RightSpace) : defaultSpace;
    leftToken = parsed.Positionals[0];
    rightToken = parsed.Positionals[1];
  } else {
    leftSpace = rightSpace = KovraPaths::ResolveSpaceName(w, parsed.Positionals[0]);
    leftToken = parsed.Positionals[1];
    rightToken = parsed.Positionals[2];
  }
  const auto refuse = [](std::string_view line) {
    return CliFailureReport::Usage(fmt::format("{}\n", line));
  };
  if (parsed.LeftSpace && IsDotToken(leftToken)) {
    return refuse("Error: --l-space cannot be used when <left> is '.' (WorkingFolder).");
  }
  if (parsed.RightSpace && IsDotToken(rightToken)) {
    return refuse("Error: --r-space cannot be used when <right> is '.' (WorkingFolder).");
  }

  DiffOptions options;
  options.IncludeLists = !parsed.NoList;
  options.ListLimit = parsed.Limit;
  options.PathPrefix = parsed.Prefix;
  options.Detail = parsed.Detail;
  options.TempDirectory = KovraPaths::GetTempRoot(w);
  // Hashing the working folder is bound by the processors, not by the disk: without a
  // configured count every one of them hashes.
  const std::optional<KovraConfig> config = KovraConfig::TryLoad(w);
  const int processors = KovraConfig::AvailableProcessorCount();
  const int workers = config && config->DefaultParallelism && *config->DefaultParallelism > 0
                          ? KovraConfig::EffectiveParallelism(config->DefaultParallelism, processors)
                          : std::max(1, processors);
  options.LookupThreads = workers;

  ProgressLineWriter writer(stderr, ProgressLineWriter::StandardErrorRedirected(),
                           &ProgressLineWriter::StandardErrorWidth);
  DiffResult result;
  // The sides are found and the snapshot read through several connections, one after another.
  const ManifestDbKeepAlive manifestKeptOpen(KovraPaths::GetManifestDbPath(w));
  try {
    const ResolvedInput left = ResolveInput(w, leftSpace, leftToken, stop);
    const ResolvedInput right = ResolveInput(w, rightSpace, rightToken, stop);
    const bool leftWorking = left.Kind == ResolvedKind::WorkingFolder;
    const bool rightWorking = right.Kind == ResolvedKind::WorkingFolder;
    if (leftWorking && rightWorking) {
      std::fflush(stdout);
      fmt::print(stderr,
                 "Error: diff between two working folders is not supported.\n"
                 "       Use snapshot <-> snapshot, or snapshot <-> working folder.\n");
      std::fflush(stderr);
      return CliExitCodeClassifier::kFailure;
    }
    const bool caseSensitive = leftWorking    ? right.CaseSensitive
                               : rightWorking ? left.CaseSensitive
                                              : left.CaseSensitive || right.CaseSensitive;
    options = options.WithPathComparison(caseSensitive ? DiffPathComparison::Ordinal
                                                       : DiffPathComparison::OrdinalIgnoreCase);

    DiffProgressHub hub(writer, leftWorking, rightWorking, leftToken, rightToken);
    const auto sideStream = [&](const ResolvedInput& side, bool isLeft) -> Generator<DiffFile> {
      if (side.Kind == ResolvedKind::Snapshot) {
        return DiffSnapshotLoader::LoadAsDiffFiles(side.ManifestDbPath, side.SnapshotSeq,
                                                   side.CaseSensitive, options, stop);
      }
      // Every file is opened to be hashed: its size and time come from that open.
      auto source = std::make_shared<WorkingFolderFileSource>(
          w, KovraIgnoreConfig::Load(w), false, true, WorkingFolderFileSource::FileLooks::Reader);
      return WithHashingProgress(
          DiffAdapterForWorkingFolder::ToDiffFiles(std::move(source),
                                                   std::make_shared<Blake3HashCalculator>(),
                                                   workers, options, stop),
          &hub, isLeft, stop);
    };

    if (CanUseFastSnapshotDiff(options, left, right)) {
      result = DiffSnapshotFastComparer::DiffSnapshotsFast(left.ManifestDbPath, left.SnapshotSeq,
                                                           right.SnapshotSeq, options, &hub, stop);
    } else if (left.Kind == ResolvedKind::Snapshot) {
      // The snapshot's records are copied straight into the runs the comparison holds them in.
      result = DiffService().Diff(
          DiffSnapshotLoader::LoadAsLeftRecords(left.ManifestDbPath, left.SnapshotSeq,
                                                left.CaseSensitive, options, stop),
          sideStream(right, false), options, &hub, stop);
    } else {
      result = DiffService().Diff(sideStream(left, true), sideStream(right, false), options, &hub,
                                  stop);
    }
    hub.RenderFinalFromResult(result);
  } catch (const std::exception& error) {
    writer.FinishLine();
    writer.Stop();
    const std::string text = fmt::format("Error: {}\n", error.what());
    if (dynamic_cast<const DiffSideTokenError*>(&error)) return CliFailureReport::NotFound(text);
    return CliFailureReport::Classified(text, error);
  }
  writer.FinishLine();
  writer.Stop();

  if (parsed.Json) {
    DiffJsonReport::Write(stdout, {leftSpace, rightSpace, leftToken, rightToken}, options, result);
  } else {
    WriteText(stdout, leftSpace, rightSpace, leftToken, rightToken, options, result);
  }
  // The host checks that standard output took everything before it reports success.
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
