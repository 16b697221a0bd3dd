#include "cli/VerifyCommand.h"


#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliOptionValue.h"
#include "cli/CliWorkspace.h"
#include "cli/LostSnapshotFolders.h"
#include "cli/VerifyProgressReporter.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraPaths.h"
#include "core/cas/snapshot/SnapshotSelector.h"
#include "core/verify/ManifestDbVerifyService.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

const char* OkOrFailed(bool ok) { return ok ? "OK" : "FAILED"; }

void AppendSamples(std::string& text, const std::vector<std::string>& samples) {
  if (samples.empty()) return;
  text += "    Samples:\n";
  for (const auto& sample : samples) text += "      - " + sample + "\n";
}

bool IsBlank(const std::optional<std::string>& text) {
  return !text || AsciiText::IsBlank(*text);
}

}  // namespace

std::string_view VerifyCommand::Summary() const {
  return "Verify snapshot integrity based on ManifestDB + CAS.";
}

std::string_view VerifyCommand::Usage() const {
  return "Usage:\n"
         "  kovra verify [--space <space>] [--parallel <N>] <selector>\n"
         "\n"
         "Options:\n"
         "  --space <space>   Use the specified space instead of the current space.\n"
         "  --parallel <N>    Override max degree of parallelism.\n"
         "                    If omitted, uses config.defaultParallelism\n"
         "                    (or built-in default).\n"
         "\n"
         "Notes:\n"
         "  - Physical verify has been removed. Only logical (ManifestDB + CAS) is supported.\n"
         "  - Verify recomputes the lightweight Tripwire(meta) hash for *new contents only*\n"
         "    (contents.first_seen_seq == snapshot seq) when the snapshot has recorded\n"
         "    new_file_content_hash_*. This checks metadata only and does NOT hash file bytes\n"
         "    or validate CAS chunk bytes.\n"
         "\n"
         "Snapshot selector:\n"
         "  <selector> can be:\n"
         "    - @N       (N-th from newest; @0 is latest)\n"
         "    - full id\n"
         "    - id prefix (must be unique)";
}

int VerifyCommand::UsageError(const std::string& message, bool exampleLine) const {
  std::cerr << message << "\n";
  if (exampleLine) std::cerr << "       Example: --parallel 4\n";
  std::cerr << Usage() << "\n" << std::flush;
  return CliExitCodeClassifier::kUsage;
}

int VerifyCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  if (args.empty()) return UsageError("Error: Missing arguments.");
  std::optional<std::string> spaceOption;
  std::optional<int> parallelOption;
  bool parallelSeen = false;
  std::optional<std::string> selector;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (AsciiText::EqualsIgnoreCase(arg, "--space")) {
      if (!hasValue) return UsageError("Error: --space requires a value.");
      if (const auto error = CliOptionValue::Assign(spaceOption, "--space", args[++i])) {
        return UsageError("Error: " + *error);
      }
    } else if (AsciiText::EqualsIgnoreCase(arg, "--parallel")) {
      if (!hasValue) return UsageError("Error: --parallel requires a value.", true);
      if (const auto error = CliOptionValue::Once(parallelSeen, "--parallel")) {
        return UsageError("Error: " + *error);
      }
      const auto value = IntegerText::TryParseInt32(args[++i]);
      if (!value || *value <= 0) {
        return UsageError("Error: --parallel must be a positive integer.", true);
      }
      parallelOption = *value;
    } else if (CliOptionValue::LooksLikeOption(arg)) {
      return UsageError(fmt::format("Error: Unknown option '{}'.", arg));
    } else if (!selector) {
      selector = arg;
    } else {
      return UsageError("Error: Too many arguments.");
    }
  }
  if (!selector || SnapshotSelector::IsBlank(*selector)) {
    return UsageError("Error: Snapshot selector is required.");
  }
  ThrowIfCancellationRequested(stop);

  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  const std::string& w = *workspace;
  const std::string space = KovraPaths::ResolveSpaceName(w, spaceOption.value_or(""));
  const std::string manifestPath = KovraPaths::GetManifestDbPath(w);
  std::error_code fsError;
  if (!fs::exists(manifestPath, fsError)) {
    std::cerr << "Error: ManifestDB not found in this workspace.\n"
              << "       Expected at: " << manifestPath << "\n"
              << "       Please run 'kovra save' first.\n"
              << std::flush;
    return CliExitCodeClassifier::kNotFound;
  }

  ManifestSnapshotRef ref;
  std::vector<LostSnapshotFolder> lost;
  try {
    const auto parsed = SnapshotSelector::Parse(*selector, SnapshotSelectorWording::Check);
    ManifestDbReader reader(manifestPath);
    ref = parsed.ResolveReference(reader, w, space, stop);
    lost = LostSnapshotFolders::Find(reader, w, space, stop);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception& failure) {
    std::cerr << "Error: " << failure.what() << "\n" << std::flush;
    return CliExitCodeClassifier::FromException(failure, CliExitCodeClassifier::kFailure);
  }

  const std::string casRoot = KovraPaths::GetCasStoreRoot(w);
  const int requested = parallelOption ? *parallelOption : KovraConfig::BuiltInDefaultParallelism(w);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  const int parallel = std::max(1, std::min(requested, cpu));
  if (parallel != requested) {
    std::cerr << "Note: --parallel " << requested << " is clamped to " << parallel
              << " (cpu=" << cpu << ").\n"
              << std::flush;
  }

  const bool redirected = ProgressLineWriter::StandardErrorRedirected();
  VerifyProgressReporter progress("verify", std::cerr, redirected);
  const auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  ManifestDbVerifyRequest request{manifestPath, casRoot, space, ref.Seq, parallel, hasher.get(),
                                  std::nullopt};
  ManifestDbVerifyResult result;
  try {
    result = ManifestDbVerifyService().Verify(request, &progress, stop);
  } catch (const OperationCanceledError&) {
    std::cerr << "\nVerify was canceled.\n" << std::flush;
    return CliExitCodeClassifier::kCanceled;
  } catch (const std::exception& failure) {
    std::cerr << "\nError: " << failure.what() << "\n" << std::flush;
    return CliExitCodeClassifier::kFailure;
  }
  progress.FlushCompletedLine();
  if (!redirected) std::cerr << "\n" << std::flush;
  // Damage of the space beside the snapshot checked: the selector skipped these.
  for (const auto& folder : lost) result.Errors.push_back(folder.Describe());

  std::cout << FormatReport({space, ref.SnapshotId, manifestPath, casRoot, parallel}, result);
  return result.IsOk() ? CliExitCodeClassifier::kSuccess : CliExitCodeClassifier::kDamage;
}

std::string VerifyCommand::FormatReport(const ReportHeader& header,
                                        const ManifestDbVerifyResult& result) {
  std::string text;
  auto line = [&text](const std::string& value) { text += value + "\n"; };
  line("Space       : " + header.Space);
  line("Snapshot    : " + header.SnapshotId);
  line(fmt::format("Seq         : {}", result.Seq));
  line("ManifestDB  : " + header.ManifestPath);
  line("CAS Root    : " + header.CasRoot);
  line("Version     : " + result.Version);
  if (!AsciiText::IsBlank(result.SnapshotRootRel)) line("RootRel     : " + result.SnapshotRootRel);
  line(fmt::format("Parallel    : {}", header.Parallel));
  line("");
  line(fmt::format("DB          : {}", OkOrFailed(result.DbQuickCheckOk && result.DbForeignKeyOk)));
  line(fmt::format("  quick     : {}", OkOrFailed(result.DbQuickCheckOk)));
  line(fmt::format("  fkey      : {}", OkOrFailed(result.DbForeignKeyOk)));
  line(fmt::format("Snapshot    : {} (status={})", OkOrFailed(result.SnapshotStatusOk),
                   result.SnapshotStatus));
  const ManifestDbVerifyCounts& c = result.Counts;
  line(fmt::format("Counts      : {}", OkOrFailed(c.IsMatch())));
  line(fmt::format("  Files     : {} (expected) / {} (actual)", c.ExpectedFiles, c.ActualFiles));
  line(fmt::format("  Dirs      : {} (expected) / {} (actual)", c.ExpectedDirs, c.ActualDirs));
  line(fmt::format("  Symlinks  : {} (expected) / {} (actual)", c.ExpectedSymlinks,
                   c.ActualSymlinks));
  line(fmt::format("  Bytes     : {} (expected) / {} (actual)", c.ExpectedBytes, c.ActualBytes));
  const ManifestDbVerifyReferences& r = result.References;
  line(fmt::format("Refs        : {}", OkOrFailed(r.IsOk())));
  line(fmt::format("  Missing contents : {}", r.MissingContentsCount));
  AppendSamples(text, r.MissingContentsSamples);
  line(fmt::format("  Bad chunk ord    : {}", r.BadChunkOrdCount));
  AppendSamples(text, r.BadChunkOrdSamples);
  line(fmt::format("  Missing chunk rows for bytes>0 : {}", r.MissingChunkRowsForNonEmptyFilesCount));
  AppendSamples(text, r.MissingChunkRowsSamples);
  line(fmt::format("CAS         : {}", OkOrFailed(result.Cas.MissingChunksCount == 0)));
  line(fmt::format("  Checked chunks : {}", result.Cas.CheckedChunks));
  line(fmt::format("  Missing chunks : {}", result.Cas.MissingChunksCount));
  AppendSamples(text, result.Cas.MissingChunksSamples);
  const ManifestDbVerifyTripwire& t = result.Tripwire;
  const bool tripwireOk = t.CountsBytesMatch() && t.HashMatch();
  line(fmt::format("Tripwire(meta) : {}", tripwireOk ? "OK" : "WARN"));
  line(fmt::format("  NewContent count : {} (expected) / {} (actual)", t.ExpectedNewContentCount,
                   t.ActualNewContentCount));
  line(fmt::format("  NewContent bytes : {} (expected) / {} (actual)", t.ExpectedNewContentBytes,
                   t.ActualNewContentBytes));
  if (!IsBlank(t.ExpectedNewContentHashAlg) && !IsBlank(t.ExpectedNewContentHash)) {
    line(fmt::format("  Recorded hash    : {}:{}", *t.ExpectedNewContentHashAlg,
                     *t.ExpectedNewContentHash));
    if (t.HashWasChecked) {
      line(fmt::format("  Recomputed hash  : {}:{}", t.ActualNewContentHashAlg.value_or(""),
                       t.ActualNewContentHash.value_or("")));
    } else {
      line("  Recomputed hash  : (skipped)");
    }
  }
  line("Note        : Tripwire(meta) checks new_file_content_* metadata only; it does not "
       "validate CAS chunk bytes.");
  if (result.Cas.MissingChunksCount > 0 && tripwireOk) {
    line("Note        : CAS is broken, but Tripwire(meta) can still be OK because it verifies "
         "metadata consistency only.");
  }
  if (!result.Warnings.empty()) {
    line("");
    line("Warnings:");
    for (const auto& warning : result.Warnings) line("  - " + warning);
  }
  if (!result.Errors.empty()) {
    line("");
    line("Errors:");
    for (const auto& error : result.Errors) line("  - " + error);
  }
  line("");
  return text;
}

}  // namespace kovra
