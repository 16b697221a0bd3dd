/*
 * Fuses two existing snapshots into a new one in an output space. Run works in stages, each of
 * which can end the command with its own exit code: it parses the arguments, checks the workspace,
 * the spaces and the manifest database, resolves both selectors to sequence numbers, and only then
 * creates the new snapshot folder and has the database record the fusion. The folder is held in an
 * optional so that the failure paths can drop it before they report.
 */
#include "cli/FuseCommand.h"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliOptionValue.h"
#include "core/activity/SensitiveOptions.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/snapshot/NewSnapshotFolder.h"
#include "core/common/AsciiText.h"
#include "core/common/FolderProbe.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/UtcTicks.h"
#include "core/cas/snapshot/SnapshotSelector.h"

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

// Returns the usage exit code so that a caller can return the call itself. ParseArguments ignores
// the value, because Run returns 2 whenever parsing fails.
int FuseCommand::UsageError(const std::string& line) const {
  std::cerr << line << "\n" << Usage() << std::flush;
  return 2;
}

// The two selectors must come first and options may only follow them. A false result means that
// the error has already been printed, so the caller adds no message.
bool FuseCommand::ParseArguments(const std::vector<std::string>& args, Options& options) const {
  if (args.size() < 2) {
    UsageError("Error: fuse requires two snapshot arguments.");
    return false;
  }
  // An option in a selector's place, as in "fuse -o work @0 @1", is refused here instead of being
  // looked up as a snapshot.
  for (const std::string& selector : {args[0], args[1]}) {
    if (CliOptionValue::LooksLikeOption(selector)) {
      UsageError("Error: " + CliOptionValue::UnknownOption(selector));
      return false;
    }
  }
  options.Left = args[0];
  options.Right = args[1];
  // Letter case is ignored, so -O means the same as -o.
  auto is = [](const std::string& arg, std::string_view a, std::string_view b) {
    return AsciiText::EqualsIgnoreCase(arg, a) || AsciiText::EqualsIgnoreCase(arg, b);
  };
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only noted here and tested after the option has been recognised, so an unknown word at the
    // very end is reported as unknown and not as lacking a value.
    const bool hasValue = i + 1 < args.size();
    // Each branch below sets target and missing together; the code after the chain relies on both
    // being non-null.
    std::optional<std::string>* target = nullptr;
    const char* missing = nullptr;
    if (is(arg, "-o", "--o-space")) {
      target = &options.OutputSpace;
      missing = "Error: -o/--o-space requires a value.";
    } else if (is(arg, "-l", "--l-space")) {
      target = &options.LeftSpace;
      missing = "Error: -l/--l-space requires a value.";
    } else if (is(arg, "-r", "--r-space")) {
      target = &options.RightSpace;
      missing = "Error: -r/--r-space requires a value.";
    } else if (SensitiveOptions::IsFuseMessageOption(arg)) {
      target = &options.Message;
      missing = "Error: -m/--message requires a value.";
    } else {
      UsageError("Error: Unknown argument '" + arg + "'.");
      return false;
    }
    if (!hasValue) {
      UsageError(missing);
      return false;
    }
    // The message bypasses CliOptionValue::Assign and is stored exactly as given, so "-m -o" makes
    // "-o" the note text. Its check for repetition is therefore done here, while the space options
    // leave their checks to Assign.
    if (target == &options.Message) {
      if (options.Message) {
        UsageError("Error: -m/--message can be specified only once.");
        return false;
      }
      // Advancing i consumes the value, so the loop does not read it again as an option.
      options.Message = args[++i];
    } else if (const auto error = CliOptionValue::Assign(*target, arg, args[++i])) {
      UsageError("Error: " + *error);
      return false;
    }
  }
  return true;
}

// Returns 0 when the space is usable, 2 for an invalid name and 4 for a missing folder. The name
// is checked first because it becomes part of the path that is probed next.
int FuseCommand::CheckSpace(const std::string& workspaceRoot, const std::string& space,
                            std::string_view label) {
  if (!KovraSpaceNameRules::IsValid(space)) {
    std::cerr << "Error: Invalid " << label << " space name '" << space << "'.\n"
              << "       Space name must match: [a-z][a-z0-9_-]{0,63}\n"
              << std::flush;
    return 2;
  }
  if (!FolderProbe::IsDirectory(KovraPaths::GetSnapshotsSpacePath(workspaceRoot, space))) {
    std::cerr << "Error: " << label << " space '" << space << "' does not exist.\n"
              << "       Create the space first using the space command, then run fuse again.\n"
              << std::flush;
    return 4;
  }
  return 0;
}

int FuseCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  Options options;
  if (!ParseArguments(args, options)) return 2;
  // Blank selectors are caught before any workspace access and shown with the usage text, unlike
  // selectors that merely fail to resolve later.
  if (SnapshotSelector::IsBlank(options.Left) || SnapshotSelector::IsBlank(options.Right)) {
    return UsageError("Error: " + std::string(kEmptySelector));
  }

  // The current directory itself is taken as the workspace root. No parent is searched, so the
  // command has to be run from the root.
  const std::string w = std::filesystem::current_path().string();
  if (!FolderProbe::IsDirectory(KovraPaths::GetKovraRoot(w))) {
    std::cerr << "Error: This directory is not a Kovra workspace.\n"
              << "       Please run 'kovra init' first.\n"
              << std::flush;
    return 4;
  }
  const std::string outputSpace = KovraPaths::ResolveSpaceName(w, options.OutputSpace.value_or(""));
  // Both sides fall back to the output space, not to the current one: "fuse @1 @0 -o work" looks
  // up both selectors in work.
  const std::string leftSpace = options.LeftSpace.value_or(outputSpace);
  const std::string rightSpace = options.RightSpace.value_or(outputSpace);
  // The order of the pairs decides which error is shown when several spaces are wrong. Pointers
  // are used so that the names are not copied.
  for (const auto& [space, label] : {std::pair{&outputSpace, "output"},
                                     std::pair{&leftSpace, "left"},
                                     std::pair{&rightSpace, "right"}}) {
    if (const int code = CheckSpace(w, *space, label); code != 0) return code;
  }
  const std::string manifestPath = KovraPaths::GetManifestDbPath(w);
  std::error_code fsError;
  // The error_code overload does not throw. If the path cannot be examined it returns false, and
  // the user sees the same "not found" message.
  if (!std::filesystem::exists(manifestPath, fsError)) {
    std::cerr << "Error: manifest.db not found: " << manifestPath << "\n"
              << "       Run a save command that writes manifest.db first.\n"
              << std::flush;
    return 4;
  }

  ManifestDbReader reader(manifestPath);
  // Declared outside the try block because the platform check, the fusion and the final summary
  // all need them.
  ManifestSnapshotRef left;
  ManifestSnapshotRef right;
  ManifestSnapshotHeader leftHeader;
  ManifestSnapshotHeader rightHeader;
  try {
    left = SnapshotSelector::Parse(options.Left, SnapshotSelectorWording::Fuse)
               .ResolveReference(reader, w, leftSpace, stop);
    right = SnapshotSelector::Parse(options.Right, SnapshotSelectorWording::Fuse)
                .ResolveReference(reader, w, rightSpace, stop);
    // Headers are read by the sequence numbers resolved just above, so a relative selector such as
    // @0 is not evaluated a second time.
    leftHeader = reader.GetSnapshotHeader(left.Seq);
    rightHeader = reader.GetSnapshotHeader(right.Seq);
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << "\n" << std::flush;
    return CliExitCodeClassifier::FromException(error, 1);
  }
  // Compared before the new folder exists, so this refusal leaves nothing to undo.
  if (leftHeader.IsWindows != rightHeader.IsWindows) {
    std::cerr << "Error: Cannot fuse snapshots with different is_windows.\n"
              << "       Left : " << left.SnapshotId << " (is_windows="
              << TrueFalse(leftHeader.IsWindows) << ")\n"
              << "       Right: " << right.SnapshotId << " (is_windows="
              << TrueFalse(rightHeader.IsWindows) << ")\n"
              << std::flush;
    return 1;
  }

  // Declared empty so that construction can happen, and fail, inside the try block while the
  // object stays alive for the summary at the end.
  std::optional<NewSnapshotFolder> folder;
  try {
    folder.emplace(w, outputSpace, options.Message, stop);
    // The relation is worked out from the path text alone, with forward slashes: a folder
    // <root>/.kovra/snapshots/main/x gives ".kovra/snapshots/main/x".
    const std::string rootRel =
        std::filesystem::path(folder->Path()).lexically_relative(w).generic_string();
    // The result is empty when no relative path can be formed, for instance across drives, and
    // begins with ".." when the folder lies outside the workspace.
    if (rootRel.empty() || rootRel.starts_with("..")) {
      throw InvalidOperationError("snapshotIdRoot must be under workspaceRoot.");
    }
    const std::unique_ptr<ManifestDb> db = ManifestDb::Open(manifestPath);
    // The order of the two sequence numbers matters, since the command promises that left wins a
    // path conflict. The header version passed along is also the left one.
    db->FuseSnapshots(outputSpace, folder->SnapshotId(), rootRel, UtcTicks::Now(), left.Seq,
                      right.Seq, leftHeader.Version, stop);
    // Called only once the fusion has returned. If FuseSnapshots throws, the handlers destroy a
    // folder object on which Keep was not called.
    folder->Keep();
    // Closing the database explicitly inside the try block lets an error raised while closing
    // reach the handlers below.
    db->Dispose();
  } catch (const OperationCanceledError&) {
    // Ends the folder object's life before the message is printed. The cancellation handler stands
    // first because handlers are tried in order.
    folder.reset();
    std::cerr << "\nCanceled.\n" << std::flush;
    return CliExitCodeClassifier::kCanceled;
  } catch (const std::exception& error) {
    folder.reset();
    std::cerr << "\nError: " << error.what() << "\n" << std::flush;
    return 1;
  }

  // Every failure path has returned by now, so folder still holds a value. Selectors are printed
  // as typed, next to the ids they resolved to.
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
  return 0;
}

}  // namespace kovra
