/*
 * Checks the stored content of one snapshot and prints a report. Run parses the options, resolves
 * the selector through manifest.db to a reference and header, limits the parallelism, and passes
 * the snapshot's Seq with the path filters to ValidateService, which reads through a chunk store.
 * FormatReport turns the result into text and ExitCodeOf into an exit code, each on its own, so a
 * change to what counts as failure concerns both. Errors, notes and progress go to stderr and the
 * report to stdout, which keeps the report usable in a pipe.
 */
#include "cli/ValidateCommand.h"


#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliOptionValue.h"
#include "cli/CliWorkspace.h"
#include "cli/LostSnapshotFolders.h"
#include "cli/ValidateProgressReporter.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraPaths.h"
#include "core/common/WorkerGroup.h"
#include "core/cas/snapshot/SnapshotSelector.h"
#include "core/validate/ValidateService.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// Validation only reads chunks, so the level never matters; it is fixed rather than configured.
constexpr int kReadOnlyCompressionLevel = 4;

}  // namespace

std::string_view ValidateCommand::Summary() const {
  return "Validate snapshot content against manifest.db hashes.";
}

std::string_view ValidateCommand::Usage() const {
  return "Usage:\n"
         "  kovra validate [--space <space>] [--parallel <N>]\n"
         "                [--path <relPath>]... [--dir <relDir>]... <selector>\n"
         "\n"
         "Options:\n"
         "  --space <space>   Use the specified space instead of the current space.\n"
         "  --parallel <N>    Override max degree of parallelism.\n"
         "                    If omitted, uses config.defaultParallelism\n"
         "                    (or built-in default).\n"
         "  --path <relPath>  Validate only the specified file (relative to snapshot root).\n"
         "                    Can be specified multiple times.\n"
         "  --dir <relDir>    Validate only the specified directory subtree.\n"
         "                    Can be specified multiple times.\n"
         "\n"
         "Snapshot selector:\n"
         "  <selector> can be:\n"
         "    - @N       (N-th from newest; @0 is latest)\n"
         "    - full id\n"
         "    - id prefix (must be unique)\n"
         "\n"
         "Notes:\n"
         "  - If neither --path nor --dir is specified, validates the entire snapshot.\n"
         "  - Paths are relative, with '/' as the separator. Directory matches are prefix-based.";
}

// Returns the usage exit code so that a caller can print and leave in one statement.
int ValidateCommand::UsageError(const std::string& message, bool exampleLine) const {
  std::cerr << message << "\n";
  if (exampleLine) std::cerr << "       Example: --parallel 4\n";
  std::cerr << Usage() << "\n" << std::flush;
  return CliExitCodeClassifier::kUsage;
}

int ValidateCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  if (args.empty()) return UsageError("Error: Missing arguments.");
  std::optional<std::string> spaceOption;
  std::optional<int> parallelOption;
  bool parallelSeen = false;
  std::vector<std::string> paths;
  std::vector<std::string> dirs;
  std::optional<std::string> selector;
  // An option that takes a value moves i on with ++i, so the value is not looked at again as an
  // argument of its own.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // Option names ignore ASCII case: "--Space" works like "--space".
    auto is = [&arg](std::string_view name) { return AsciiText::EqualsIgnoreCase(arg, name); };
    if (is("--space")) {
      if (!hasValue) return UsageError("Error: --space requires a value.");
      if (const auto error = CliOptionValue::Assign(spaceOption, "--space", args[++i])) {
        return UsageError("Error: " + *error);
      }
    } else if (is("--parallel")) {
      if (!hasValue) return UsageError("Error: --parallel requires a value.", true);
      // The flag is kept apart from parallelOption so that a second --parallel is caught before
      // its value is parsed.
      if (const auto error = CliOptionValue::Once(parallelSeen, "--parallel")) {
        return UsageError("Error: " + *error);
      }
      const auto value = IntegerText::TryParseInt32(args[++i]);
      // Refuses text that is no 32-bit integer as well as zero and negative numbers, so a value
      // given by option is at least 1 from here on.
      if (!value || *value <= 0) {
        return UsageError("Error: --parallel must be a positive integer.", true);
      }
      parallelOption = *value;
    } else if (is("--path")) {
      // The order of the two tests matters: args[i + 1] exists only when hasValue is true.
      if (!hasValue || AsciiText::IsBlank(args[i + 1])) {
        return UsageError("Error: --path requires a value.");
      }
      paths.push_back(args[++i]);
    } else if (is("--dir")) {
      if (!hasValue || AsciiText::IsBlank(args[i + 1])) {
        return UsageError("Error: --dir requires a value.");
      }
      dirs.push_back(args[++i]);
    } else if (CliOptionValue::LooksLikeOption(arg)) {
      // Tested before the selector branch, so a mistyped option is reported and not taken for a
      // snapshot id.
      return UsageError(fmt::format("Error: Unknown option '{}'.", arg));
    } else if (!selector) {
      // The first plain word is the selector wherever it stands among the options; a second one is
      // refused.
      selector = arg;
    } else {
      return UsageError("Error: Too many arguments.");
    }
  }
  if (!selector || SnapshotSelector::IsBlank(*selector)) {
    return UsageError("Error: Snapshot selector is required.");
  }
  // Comes after parsing, so bad arguments are reported even if a stop was already requested.
  ThrowIfCancellationRequested(stop);

  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  const std::string& w = *workspace;
  const std::string space = KovraPaths::ResolveSpaceName(w, spaceOption.value_or(""));
  const std::string manifestPath = KovraPaths::GetManifestDbPath(w);
  std::error_code fsError;
  // Looked up before the reader opens it, which gives a plain message with the expected path and
  // the "not found" code.
  if (!fs::exists(manifestPath, fsError)) {
    std::cerr << "Error: Manifest DB not found in this workspace.\n"
              << "       Expected at: " << manifestPath << "\n"
              << std::flush;
    return CliExitCodeClassifier::kNotFound;
  }

  // Declared outside the try because they are needed after it, while the reader itself goes out of
  // scope before validation starts.
  ManifestSnapshotRef ref;
  ManifestSnapshotHeader header;
  std::vector<LostSnapshotFolder> lost;
  try {
    // Parsing lies inside the try, so a malformed selector is reported like one that matches
    // nothing, with the exit code taken from the exception.
    const auto parsed = SnapshotSelector::Parse(*selector, SnapshotSelectorWording::Check);
    ManifestDbReader reader(manifestPath);
    ref = parsed.ResolveReference(reader, w, space, stop);
    header = reader.GetSnapshotHeader(ref.Seq, stop);
    lost = LostSnapshotFolders::Find(reader, w, space, stop);
  } catch (const OperationCanceledError&) {
    // Passed on so that the general handler below cannot print a cancellation as an error.
    throw;
  } catch (const std::exception& failure) {
    std::cerr << "Error: " << failure.what() << "\n" << std::flush;
    return CliExitCodeClassifier::FromException(failure, CliExitCodeClassifier::kFailure);
  }
  // Only the prefix counts and its case does not: "CAS:1" passes, while "cas" without the colon is
  // refused.
  if (header.Version.size() < 4 || !AsciiText::EqualsIgnoreCase(header.Version.substr(0, 4), "cas:")) {
    std::cerr << "Error: validate supports CAS snapshots only.\n"
              << "       Version: " << header.Version << "\n"
              << std::flush;
    return CliExitCodeClassifier::kFailure;
  }

  const int requested = parallelOption ? *parallelOption : KovraConfig::BuiltInDefaultParallelism(w);
  // Keeps the upper limit at 1 or more, so the min below cannot yield zero workers.
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  // With 8 processors a request for 16 becomes 8 and one for 3 stays 3. The lower bound matters
  // for the configured value, since the option was already checked to be positive.
  const int parallel = requested < 1 ? 1 : std::min(requested, cpu);
  if (parallel != requested) {
    std::cerr << "Note: --parallel " << requested << " is clamped to " << parallel
              << " (cpu=" << cpu << ").\n"
              << std::flush;
  }
  const std::string casRoot = KovraPaths::GetCasStoreRoot(w);
  // With the error_code overload, a path that can't be queried is treated as a missing directory.
  if (!fs::is_directory(casRoot, fsError)) {
    std::cerr << "Error: CAS store directory not found: '" << casRoot << "'\n" << std::flush;
    return CliExitCodeClassifier::kNotFound;
  }

  // Asked once and used twice: by the reporter and for the closing newline below, which must agree
  // on whether stderr is redirected.
  const bool redirected = ProgressLineWriter::StandardErrorRedirected();
  ValidateProgressReporter progress("logical", std::cerr, redirected);
  ValidateServiceResult result;
  try {
    // Declared before the service, which is given its address, so the store is destroyed after it.
    const ZstdCasChunkStore chunkStore(casRoot, kReadOnlyCompressionLevel);
    const ValidateService service(&chunkStore);
    result = service.ValidateLogicalDb({manifestPath, ref.Seq, paths, dirs, parallel}, &progress,
                                       stop);
  } catch (const OperationCanceledError&) {
    // The leading newline moves off a progress line that may still be open. A stop during
    // validation ends here with its own exit code, whereas one noticed earlier in Run leaves as an
    // exception.
    std::cerr << "\nValidate was canceled.\n" << std::flush;
    return CliExitCodeClassifier::kCanceled;
  } catch (const ThreadStartError& failure) {
    // Nothing was validated: an ordinary failed run, not damage (6) and not a crash.
    std::cerr << "\nError: " << failure.what() << "\n" << std::flush;
    return CliExitCodeClassifier::kFailure;
  }
  // Must come before the report, so that pending progress output does not land among the report's
  // lines.
  progress.FlushCompletedLine();
  if (!redirected) std::cerr << "\n" << std::flush;

  // Printed for failed results too; success or failure shows in the text and in the exit code.
  std::cout << FormatReport({space, ref.SnapshotId, manifestPath, header.Version,
                             header.SnapshotRootRel, header.IsWindows, parallel},
                            result);
  if (!lost.empty()) {
    // The selector skipped these snapshots, so the report above cannot stand for the space.
    std::cout << "Snapshots   : FAILED\n";
    for (const auto& folder : lost) std::cout << "  - " << folder.Describe() << "\n";
    std::cout << "\n";
    // Overrides the result: even when each file of the chosen snapshot checked out, a lost folder
    // makes the run end as damage.
    return CliExitCodeClassifier::kDamage;
  }
  return ExitCodeOf(result);
}

// Builds the text without printing it, so the layout depends on nothing but the two arguments.
std::string ValidateCommand::FormatReport(const ReportHeader& header,
                                          const ValidateServiceResult& result) {
  std::string text;
  auto line = [&text](const std::string& value) { text += value + "\n"; };
  line("Space       : " + header.Space);
  line("Snapshot    : " + header.SnapshotId);
  line("ManifestDB  : " + header.ManifestPath);
  line("Version     : " + header.Version);
  if (!AsciiText::IsBlank(header.SnapshotRoot)) line("SnapshotRoot: " + header.SnapshotRoot);
  line(std::string("PathKeyMode : ") + (header.IsWindows ? "windows" : "posix"));
  line("Mode        : logical");
  line(fmt::format("Parallel    : {}", header.Parallel));
  line("");
  // After a fatal error the counts and lists are left out and only the error is shown.
  if (result.FatalError && !AsciiText::IsBlank(*result.FatalError)) {
    line("Logical     : FAILED");
    line("  Error     : " + *result.FatalError);
  } else {
    line(std::string("Logical     : ") + (result.IsOk ? "OK" : "FAILED"));
    line(fmt::format("  Files     : {}", result.TotalFilesInScope));
    // Checked bytes against the bytes in scope, so "50/200" means that 150 were not checked.
    line(fmt::format("  Bytes     : {}/{}", result.CheckedBytes, result.TotalBytesInScope));
    if (!result.Failures.empty()) {
      line("  Failures  :");
      for (const auto& failure : result.Failures) {
        line(fmt::format("    - {}: {} ({})", failure.RelativePath,
                         ValidateFailureKindName(failure.Kind), failure.Message));
      }
    }
    // Filters that matched nothing are listed apart from the failures, since they say nothing
    // about damaged content.
    if (!result.UnmatchedPaths.empty() || !result.UnmatchedDirs.empty()) {
      line("  Not found :");
      for (const auto& path : result.UnmatchedPaths) {
        line(fmt::format("    - --path {}: no file of the snapshot has this path.", path));
      }
      for (const auto& dir : result.UnmatchedDirs) {
        line(fmt::format("    - --dir {}: no file of the snapshot lies in this directory.", dir));
      }
    }
  }
  // The closing blank line sets the report off from the "Snapshots" block that Run may add.
  line("");
  return text;
}

// The order ranks the outcomes: with both a failed file and an unmatched --path the code is
// damage. A result that is not OK but has neither a fatal error nor failures gives "not found".
int ValidateCommand::ExitCodeOf(const ValidateServiceResult& result) {
  if (result.FatalError || !result.Failures.empty()) return CliExitCodeClassifier::kDamage;
  if (!result.IsOk) return CliExitCodeClassifier::kNotFound;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
