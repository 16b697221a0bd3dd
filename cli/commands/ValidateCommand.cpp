#include "cli/commands/ValidateCommand.h"


#include <algorithm>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "cli/host/CheckCommandPrologue.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionValue.h"
#include "cli/host/LostSnapshotFolders.h"
#include "cli/progress/ValidateProgressReporter.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/RefusalErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/FolderProbe.h"
#include "core/snapshot/SnapshotSelector.h"
#include "core/validate/ValidateService.h"

namespace kovra {
namespace {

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

int ValidateCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  std::vector<std::string> paths;
  std::vector<std::string> dirs;
  CheckCommandPrologue::Opened opened;
  const CheckCommandPrologue::Request prologue{
      .Usage = Usage(),
      .ManifestWording = CliManifestWording::Validate,
      .MoreOptions = [&paths, &dirs](CliOptionTable& table) {
        table.Many({"--path"}, "--path", paths, true).Many({"--dir"}, "--dir", dirs, true);
      },
      // A word with a single leading dash is a selector or a second positional.
      .IsOptionWord = &CliOptionValue::LooksLikeLongOption,
      .ReadHeader = true};
  if (const auto code = CheckCommandPrologue::Open(args, prologue, opened, stop)) return *code;
  const ManifestSnapshotHeader& header = opened.Header;
  if (header.Version.size() < 4 || !AsciiText::EqualsIgnoreCase(header.Version.substr(0, 4), "cas:")) {
    return CliFailureReport::Failed("Error: validate supports CAS snapshots only.\n"
                                    "       Version: " + header.Version + "\n");
  }

  const int parallel = CheckCommandPrologue::Workers(opened);
  const std::string casRoot = KovraPaths::GetCasStoreRoot(opened.Workspace);
  try {
    if (!FolderProbe::HasFolder(casRoot)) {
      return CliFailureReport::NotFound("Error: CAS store directory not found: '" + casRoot +
                                        "'\n");
    }
  } catch (const RepositoryDamageError& failure) {
    return CliFailureReport::Fixed("Error: " + std::string(failure.what()) + "\n",
                                   CliExitCodeClassifier::kDamage);
  }

  const bool redirected = ProgressLineWriter::StandardErrorRedirected();
  ValidateProgressReporter progress("logical", std::cerr, redirected);
  ValidateServiceResult result;
  try {
    const ZstdCasChunkStore chunkStore(casRoot, kReadOnlyCompressionLevel);
    const ValidateService service(&chunkStore);
    result = service.ValidateLogicalDb(
        {opened.ManifestPath, opened.Snapshot.Seq, paths, dirs, parallel}, &progress, stop);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("\nValidate was canceled.\n");
  } catch (const ThreadStartError& failure) {
    // Nothing was validated: an ordinary failed run, not damage (6) and not a crash.
    return CliFailureReport::Failed("\nError: " + std::string(failure.what()) + "\n");
  }
  progress.FlushCompletedLine();
  if (!redirected) std::cerr << "\n" << std::flush;

  std::cout << FormatReport({opened.Space, opened.Snapshot.SnapshotId, opened.ManifestPath,
                             header.Version, header.SnapshotRootRel, header.IsWindows, parallel},
                            result);
  if (!opened.Lost.empty()) {
    // The selector skipped these snapshots, so the report above cannot stand for the space.
    std::cout << "Snapshots   : FAILED\n";
    for (const auto& folder : opened.Lost) std::cout << "  - " << folder.Describe() << "\n";
    std::cout << "\n";
    return CliExitCodeClassifier::kDamage;
  }
  return ExitCodeOf(result);
}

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
  if (result.FatalError && !AsciiText::IsBlank(*result.FatalError)) {
    line("Logical     : FAILED");
    line("  Error     : " + *result.FatalError);
  } else {
    line(std::string("Logical     : ") + (result.IsOk ? "OK" : "FAILED"));
    line(fmt::format("  Files     : {}", result.TotalFilesInScope));
    line(fmt::format("  Bytes     : {}/{}", result.CheckedBytes, result.TotalBytesInScope));
    if (!result.Failures.empty()) {
      line("  Failures  :");
      for (const auto& failure : result.Failures) {
        line(fmt::format("    - {}: {} ({})", failure.RelativePath,
                         ValidateFailureKindName(failure.Kind), failure.Message));
      }
    }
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
  line("");
  return text;
}

int ValidateCommand::ExitCodeOf(const ValidateServiceResult& result) {
  if (result.FatalError || !result.Failures.empty()) return CliExitCodeClassifier::kDamage;
  if (!result.IsOk) return CliExitCodeClassifier::kNotFound;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
