#include "cli/commands/FuseCommand.h"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/host/CliCommandContext.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionTable.h"
#include "core/activity/SensitiveOptions.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/FolderProbe.h"
#include "core/snapshot/NewSnapshotFolder.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

constexpr std::string_view kEmptySelector =
    "The snapshot selector is empty. Give @N, a snapshot id or a snapshot id prefix.";

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

}  // namespace

std::string_view FuseCommand::Usage() const {
  return "Usage:\n"
         "  kovra fuse <left> <right> [-l <space>] [-r <space>] [-o <space>] [-m <message> | "
         "--message <message>]\n"
         "\n"
         "Arguments:\n"
         "  left                   Snapshot selector (e.g. @0, id, id-prefix)\n"
         "  right                  Snapshot selector (e.g. @0, id, id-prefix)\n"
         "\n"
         "Options:\n"
         "  -l, --l-space <space>  Resolve <left> in the specified space (default: output "
         "space).\n"
         "  -r, --r-space <space>  Resolve <right> in the specified space (default: output "
         "space).\n"
         "  -o, --o-space <space>  Output space (default: current space).\n"
         "  -m, --message <text>   Write a note to <id>/note.md.\n"
         "                        If omitted, an empty <id>/note.md is created.\n"
         "\n"
         "Rule:\n"
         "  On path conflicts, LEFT snapshot always wins (across all entry types).\n"
         "\n"
         "Notes:\n"
         "  - This command uses manifest.db only (manifest.json is not used).\n"
         "  - Fusing snapshots with different is_windows is refused.\n";
}

int FuseCommand::UsageError(const std::string& line) const {
  return CliFailureReport::Usage(line + "\n" + std::string(Usage()));
}

bool FuseCommand::ParseArguments(const std::vector<std::string>& args, Options& options) const {
  if (args.size() < 2) {
    UsageError("Error: fuse requires two snapshot arguments.");
    return false;
  }
  // The first two words are the sides whatever they look like; options follow them.
  options.Left = args[0];
  options.Right = args[1];
  using Naming = CliOptionTable::RefusalName;
  const auto refusal =
      CliOptionTable()
          .Single({"-o", "--o-space"}, "-o/--o-space", options.OutputSpace, Naming::AsTyped)
          .Single({"-l", "--l-space"}, "-l/--l-space", options.LeftSpace, Naming::AsTyped)
          .Single({"-r", "--r-space"}, "-r/--r-space", options.RightSpace, Naming::AsTyped)
          .Once({"-m", "--message"}, "-m/--message", options.Message)
          .MatchedBy(SensitiveOptions::IsFuseMessageOption)
          .Parse(args, 2);
  if (refusal) {
    UsageError("Error: " + refusal->Message);
    return false;
  }
  return true;
}

int FuseCommand::CheckSpace(const std::string& workspaceRoot, const std::string& space,
                            std::string_view label) {
  if (!KovraSpaceNameRules::IsValid(space)) {
    return CliFailureReport::Usage(
        fmt::format("Error: Invalid {} space name '{}'.\n"
                    "       Space name must match: [a-z][a-z0-9_-]{{0,63}}\n",
                    label, space));
  }
  if (!FolderProbe::IsDirectory(KovraPaths::GetSnapshotsSpacePath(workspaceRoot, space))) {
    return CliFailureReport::NotFound(
        fmt::format("Error: {} space '{}' does not exist.\n"
                    "       Create the space first using the space command, then run fuse "
                    "again.\n",
                    label, space));
  }
  return CliExitCodeClassifier::kSuccess;
}

int FuseCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  Options options;
  if (!ParseArguments(args, options)) return CliExitCodeClassifier::kUsage;
  if (SnapshotSelector::IsBlank(options.Left) || SnapshotSelector::IsBlank(options.Right)) {
    return UsageError("Error: " + std::string(kEmptySelector));
  }

  const auto context = CliCommandContext::Open();
  if (!context) return CliExitCodeClassifier::kNotFound;
  const std::string& w = context->Workspace();
  const std::string outputSpace = context->Space(options.OutputSpace);
  const std::string leftSpace = options.LeftSpace.value_or(outputSpace);
  const std::string rightSpace = options.RightSpace.value_or(outputSpace);
  for (const auto& [space, label] : {std::pair{&outputSpace, "output"},
                                     std::pair{&leftSpace, "left"},
                                     std::pair{&rightSpace, "right"}}) {
    const int code = CheckSpace(w, *space, label);
    if (code != CliExitCodeClassifier::kSuccess) return code;
  }
  if (!context->RequireManifest(CliManifestWording::Fuse)) return CliExitCodeClassifier::kNotFound;
  const std::string manifestPath = context->ManifestPath();

  ManifestDbReader reader(manifestPath);
  ManifestSnapshotRef left;
  ManifestSnapshotRef right;
  ManifestSnapshotHeader leftHeader;
  ManifestSnapshotHeader rightHeader;
  try {
    left = SnapshotSelector::Parse(options.Left, SnapshotSelectorWording::Fuse)
               .ResolveReference(reader, w, leftSpace, stop);
    right = SnapshotSelector::Parse(options.Right, SnapshotSelectorWording::Fuse)
                .ResolveReference(reader, w, rightSpace, stop);
    leftHeader = reader.GetSnapshotHeader(left.Seq);
    rightHeader = reader.GetSnapshotHeader(right.Seq);
  } catch (const std::exception& error) {
    return CliFailureReport::Classified("Error: " + std::string(error.what()) + "\n", error);
  }
  if (leftHeader.IsWindows != rightHeader.IsWindows) {
    return CliFailureReport::Failed(fmt::format(
        "Error: Cannot fuse snapshots with different is_windows.\n"
        "       Left : {} (is_windows={})\n"
        "       Right: {} (is_windows={})\n",
        left.SnapshotId, TrueFalse(leftHeader.IsWindows), right.SnapshotId,
        TrueFalse(rightHeader.IsWindows)));
  }

  std::optional<NewSnapshotFolder> folder;
  try {
    folder.emplace(w, outputSpace, options.Message, stop);
    const std::string rootRel =
        std::filesystem::path(folder->Path()).lexically_relative(w).generic_string();
    if (rootRel.empty() || rootRel.starts_with("..")) {
      throw InvalidOperationError("snapshotIdRoot must be under workspaceRoot.");
    }
    const std::unique_ptr<ManifestDb> db = ManifestDb::Open(manifestPath);
    db->FuseSnapshots(outputSpace, folder->SnapshotId(), rootRel, UtcTicks::Now(), left.Seq,
                      right.Seq, leftHeader.Version, stop);
    folder->Keep();
    db->Dispose();
  } catch (const OperationCanceledError&) {
    folder.reset();
    return CliFailureReport::Canceled("\nCanceled.\n");
  } catch (const std::exception& error) {
    folder.reset();
    // Any failure while writing the fused snapshot is 1, whatever its words.
    return CliFailureReport::Failed("\nError: " + std::string(error.what()) + "\n");
  }

  std::cout << "Mode        : fuse\n"
            << "Type        : cas(manifestdb)\n"
            << "Space       : " << outputSpace << "\n"
            << "Snapshot    : " << folder->SnapshotId() << "\n"
            << "Left        : " << options.Left << "  (space " << leftSpace << ") -> "
            << left.SnapshotId << "\n"
            << "Right       : " << options.Right << " (space " << rightSpace << ") -> "
            << right.SnapshotId << "\n"
            << "Rule        : left wins\n"
            << "ManifestDB  : " << manifestPath << "\n"
            << "Note        : " << folder->NotePath() << "\n"
            << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
