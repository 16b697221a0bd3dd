#include "cli/commands/VerifyCommand.h"


#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "cli/host/CheckCommandPrologue.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/LostSnapshotFolders.h"
#include "cli/progress/VerifyProgressReporter.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/RefusalErrors.h"
#include "core/snapshot/SnapshotSelector.h"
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

int VerifyCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  CheckCommandPrologue::Opened opened;
  const CheckCommandPrologue::Request prologue{.Usage = Usage(),
                                              .ManifestWording = CliManifestWording::Check,
                                              .MoreOptions = nullptr,
                                              .ReadHeader = false};
  if (const auto code = CheckCommandPrologue::Open(args, prologue, opened, stop)) return *code;

  const std::string casRoot = KovraPaths::GetCasStoreRoot(opened.Workspace);
  const int parallel = CheckCommandPrologue::Workers(opened);

  const bool redirected = ProgressLineWriter::StandardErrorRedirected();
  VerifyProgressReporter progress("verify", std::cerr, redirected);
  const auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  ManifestDbVerifyRequest request{opened.ManifestPath, casRoot, opened.Space, opened.Snapshot.Seq,
                                  parallel,           hasher.get(), std::nullopt};
  ManifestDbVerifyResult result;
  try {
    result = ManifestDbVerifyService().Verify(request, &progress, stop);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("\nVerify was canceled.\n");
  } catch (const RepositoryDamageError& failure) {
    // A link or special file in place of a folder of the store is damage found, whatever else.
    return CliFailureReport::Fixed("\nError: " + std::string(failure.what()) + "\n",
                                   CliExitCodeClassifier::kDamage);
  } catch (const std::exception& failure) {
    // A verification that could not finish is 1, whatever its words.
    return CliFailureReport::Failed("\nError: " + std::string(failure.what()) + "\n");
  }
  progress.FlushCompletedLine();
  if (!redirected) std::cerr << "\n" << std::flush;
  // Damage of the space beside the snapshot checked: the selector skipped these.
  for (const auto& folder : opened.Lost) result.Errors.push_back(folder.Describe());

  std::cout << FormatReport(
      {opened.Space, opened.Snapshot.SnapshotId, opened.ManifestPath, casRoot, parallel}, result);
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
