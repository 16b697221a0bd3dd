/*
 * Checks that there is a workspace, parses the words into two refs and a path, and hands them as
 * one request to DiffFileService, which does the comparison. Run drives the rest: it fills the
 * request only after TryParseArgs succeeds, passes FormatProgress along as a callback, and calls
 * FormatResult only once the service has reported success. The result block is built whole as a
 * string before it is written, while usage errors and refusals go out through
 * DiffSingleFileRun::PrintErr. The helpers at the top turn enum values and the data of one side
 * into text and hold no state.
 */
#include "cli/commands/DiffFileCommand.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/commands/DiffSingleFileRun.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliOptionValue.h"
#include "cli/host/CliWorkspace.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/SizeFormatter.h"
#include "core/difftext/DiffFileService.h"

namespace kovra {
namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added phase; a value outside the list reads as "unknown".
std::string_view PhaseWord(DiffFileProgressPhase phase) {
  switch (phase) {
    case DiffFileProgressPhase::Resolving: return "resolving";
    case DiffFileProgressPhase::HashingLeft: return "hashing-left";
    case DiffFileProgressPhase::HashingRight: return "hashing-right";
    case DiffFileProgressPhase::Done: return "done";
  }
  return "unknown";
}

std::string_view StatusText(DiffFileStatus status) {
  switch (status) {
    case DiffFileStatus::Same: return "same";
    case DiffFileStatus::Different: return "different";
    case DiffFileStatus::LeftMissing: return "left-missing";
    case DiffFileStatus::RightMissing: return "right-missing";
    case DiffFileStatus::BothMissing: return "both-missing";
    case DiffFileStatus::Error: return "error";
  }
  return "error";
}

// A missing or blank hash prints "(none)", and a hash without an algorithm prints bare. Algorithm
// "x" with hash "ab12" gives "x:ab12".
std::string FormatHash(const DiffFileSide& side) {
  const std::string hash = side.ContentHash.value_or("");
  if (AsciiText::IsBlank(hash)) return "(none)";
  const std::string algorithm = side.HashAlgorithm.value_or("");
  if (AsciiText::IsBlank(algorithm)) return hash;
  return algorithm + ":" + hash;
}

// An absent side yields only the "Exists: no" line, whereas a side that is present but has no file
// still shows its Ref. Size and hash follow only when the file exists.
std::string FormatSide(const std::optional<DiffFileSide>& side) {
  if (!side) return "  Exists: no\n";
  std::string text = "  Ref   : " + side->Ref + "\n  Exists: " + (side->Exists ? "yes" : "no") +
                     "\n";
  if (side->Exists) {
    text += "  Size  : " + SizeFormatter::FormatBytes(side->Bytes) + "\n";
    text += "  Hash  : " + FormatHash(*side) + "\n";
  }
  return text;
}

}  // namespace

std::string_view DiffFileCommand::Usage() const {
  return "Usage:\n"
         "  kovra diff-file [--space <space>] <left-ref> <right-ref> <path>\n"
         "  kovra diff-file [--space <space>] <left-ref> <right-ref> -- <path>\n"
         "\n"
         "Args:\n"
         "  <left-ref>   <id|@N|.(WorkingFolder)> left side.\n"
         "  <right-ref>  <id|@N|.(WorkingFolder)> right side.\n"
         "  <path>       Workspace-relative file path.\n"
         "\n"
         "Options:\n"
         "  --space <space>  Target space. Defaults to CURRENT.\n"
         "\n"
         "Notes:\n"
         "  - diff-file checks one file by size and content hash.\n"
         "  - Binary files are supported.\n"
         "  - It does not show text hunks.\n"
         "  - <id> can be a full id or a unique prefix, or @N (N-th from newest; @0 is latest).\n"
         "  - Working folder: use '.' (or './', '.\\') only.\n"
         "  - PowerShell: quote @N. Example -> kovra diff-file '@1' '@0' README.md\n"
         "  - A Git-style '--' separator is accepted before <path>.";
}

bool DiffFileCommand::TryParseArgs(const std::vector<std::string>& args, Parsed& parsed,
                                   std::string& error) {
  // Resets the output first, so nothing from an earlier parse survives into this one.
  parsed = Parsed{};
  std::vector<std::string> positionals;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Everything from "--" on is copied unexamined, so a path that would otherwise be taken for an
    // option gets through. The separator itself is copied too, because its position is checked
    // after the loop: "@1 @0 -- -a.txt" gives four words with "--" at index 2, which is then
    // erased to leave three.
    if (arg == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                         args.end());
      break;
    }
    // The option may stand anywhere before "--" and is matched without regard to case. The ++i
    // below consumes its value, which therefore never counts as a positional.
    if (AsciiText::EqualsIgnoreCase(arg, "--space")) {
      if (i + 1 >= args.size()) {
        error = "Error: --space requires a value.";
        return false;
      }
      if (const auto refused = CliOptionValue::Assign(parsed.SpaceName, "--space", args[++i])) {
        error = "Error: " + *refused;
        return false;
      }
      continue;
    }
    if (CliOptionValue::LooksLikeOption(arg)) {
      error = fmt::format("Error: Unknown argument '{}' for diff-file.", arg);
      return false;
    }
    positionals.push_back(arg);
  }
  // "--" is taken only right before the path.
  if (positionals.size() == 4 && positionals[2] == "--") positionals.erase(positionals.begin() + 2);
  // The refs and the path are copied only past this check, so a failed parse leaves them at their
  // defaults.
  if (positionals.size() != 3) {
    error = "Error: diff-file requires <left-ref> <right-ref> <path>.";
    return false;
  }
  parsed.LeftRef = positionals[0];
  parsed.RightRef = positionals[1];
  parsed.Path = positionals[2];
  return true;
}

std::string DiffFileCommand::FormatProgress(const DiffFileProgress& p) {
  std::string line = fmt::format("diff-file: {}", PhaseWord(p.Phase));
  // Either count being above zero is enough to show both, so a file whose reading has not begun
  // still shows its total. With both at zero the line is just the phase, as in "diff-file:
  // resolving".
  if (p.CurrentBytes > 0 || p.TotalBytes > 0) {
    line += " " + SizeFormatter::FormatBytes(p.CurrentBytes) + " / " +
            SizeFormatter::FormatBytes(p.TotalBytes);
  }
  return line;
}

std::string DiffFileCommand::FormatResult(const DiffFileResult& result) {
  std::string text = fmt::format("Status: {}\nPath  : {}\n", StatusText(result.Status),
                                 result.LogicalPath);
  // Equal sides share size and hash, so the left one stands for both; a difference prints each
  // side in its own block.
  if (result.Status == DiffFileStatus::Same && result.Left) {
    text += "Size  : " + SizeFormatter::FormatBytes(result.Left->Bytes) + "\n";
    text += "Hash  : " + FormatHash(*result.Left) + "\n";
  } else if (result.Status == DiffFileStatus::Different) {
    text += "\nLeft:\n" + FormatSide(result.Left) + "\nRight:\n" + FormatSide(result.Right);
  }
  return text;
}

// Meant for results that are not a success: the three missing states map to the not-found code,
// and any other status to the general failure code.
int DiffFileCommand::DiffFileExitCode(DiffFileStatus status) {
  switch (status) {
    case DiffFileStatus::LeftMissing:
    case DiffFileStatus::RightMissing:
    case DiffFileStatus::BothMissing:
      return CliExitCodeClassifier::kNotFound;
    default:
      return CliExitCodeClassifier::kFailure;
  }
}

int DiffFileCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  // The workspace is looked up before the arguments are parsed, so bad arguments outside a
  // workspace give the not-found code rather than the usage one.
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  Parsed parsed;
  std::string parseError;
  if (!TryParseArgs(args, parsed, parseError)) {
    DiffSingleFileRun::PrintErr(parseError + "\n" + std::string(Usage()) + "\n");
    return CliExitCodeClassifier::kUsage;
  }

  DiffFileRequest request;
  request.WorkspaceRoot = *workspace;
  request.SpaceName = KovraPaths::ResolveSpaceName(*workspace, parsed.SpaceName.value_or(""));
  request.LeftRef = parsed.LeftRef;
  request.RightRef = parsed.RightRef;
  request.Path = parsed.Path;

  DiffFileResult result;
  // The lambda fills `result` by reference, so it may be read only after this call has returned
  // without an exit code. A returned code ends the command as it is.
  const auto failed = DiffSingleFileRun::Run<DiffFileProgress>(
      &DiffFileCommand::FormatProgress,
      [&](IProgressSink<DiffFileProgress>& sink) {
        result = DiffFileService::Diff(request, &sink, stop);
      });
  if (failed) return *failed;
  // The comparison can finish and still refuse, for example over a missing file; the service's own
  // message is then printed and standard output stays empty.
  if (!result.IsSuccess()) {
    DiffSingleFileRun::PrintErr(result.Message + "\n");
    return DiffFileExitCode(result.Status);
  }
  const std::string text = FormatResult(result);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The host checks that standard output took everything before it reports success.
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
