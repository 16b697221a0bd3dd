/*
 * Compares one file between two sides by size and content hash and prints a status block. Run
 * hands its steps to DiffSingleFileRun::RunCommand, which finds the workspace, parses through
 * TryParseArgs, draws FormatProgress lines on standard error while DiffFileService compares, and
 * then calls the last step. That step either refuses with the service's message or writes the text
 * of FormatResult to standard output. The exit code follows IsSuccess and the missing statuses,
 * not the printed text.
 */
#include "cli/DiffFileCommand.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliOptionTable.h"
#include "cli/DiffSingleFileRun.h"
#include "core/common/AsciiText.h"
#include "core/common/SizeFormatter.h"
#include "core/difftext/DiffFileService.h"

namespace kovra {
namespace {

// The switch has no default, so a compiler can warn when the enum gains a value; the return after
// it covers values outside the enum.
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
  // A value outside the enum is shown as an error, never as a match.
  return "error";
}

// Absent and blank values are treated alike. No hash gives "(none)", a hash without an algorithm
// stands alone, and sha256 with ab12 gives "sha256:ab12".
std::string FormatHash(const DiffFileSide& side) {
  const std::string hash = side.ContentHash.value_or("");
  if (AsciiText::IsBlank(hash)) return "(none)";
  const std::string algorithm = side.HashAlgorithm.value_or("");
  if (AsciiText::IsBlank(algorithm)) return hash;
  return algorithm + ":" + hash;
}

std::string FormatSide(const std::optional<DiffFileSide>& side) {
  // Without a side there is no reference to print, so the block is this one line.
  if (!side) return "  Exists: no\n";
  std::string text = "  Ref   : " + side->Ref + "\n  Exists: " + (side->Exists ? "yes" : "no") +
                     "\n";
  // Size and hash are shown only for a file that exists; a missing one would print a misleading
  // zero size.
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
  // Cleared first, so an object used before carries no space or path over into this parse.
  parsed = Parsed{};
  // Left empty because this command has no options of its own; ParseArgs adds --space and the
  // positionals.
  CliOptionTable table;
  return DiffSingleFileRun::ParseArgs(args, "diff-file", table, parsed, error);
}

std::string DiffFileCommand::FormatProgress(const DiffFileProgress& p) {
  std::string line = fmt::format("diff-file: {}", PhaseWord(p.Phase));
  // With both counts at zero the line is just the phase, such as "diff-file: resolving". With a
  // total known, "0 of the total" is still drawn, as one nonzero count is enough.
  if (p.CurrentBytes > 0 || p.TotalBytes > 0) {
    line += " " + SizeFormatter::FormatBytes(p.CurrentBytes) + " / " +
            SizeFormatter::FormatBytes(p.TotalBytes);
  }
  return line;
}

std::string DiffFileCommand::FormatResult(const DiffFileResult& result) {
  std::string text = fmt::format("Status: {}\nPath  : {}\n", StatusText(result.Status),
                                 result.LogicalPath);
  // For equal files one side's size and hash stand for both. Different files get a block for each
  // side, and other statuses keep only the first two lines.
  if (result.Status == DiffFileStatus::Same && result.Left) {
    text += "Size  : " + SizeFormatter::FormatBytes(result.Left->Bytes) + "\n";
    text += "Hash  : " + FormatHash(*result.Left) + "\n";
  } else if (result.Status == DiffFileStatus::Different) {
    text += "\nLeft:\n" + FormatSide(result.Left) + "\nRight:\n" + FormatSide(result.Right);
  }
  return text;
}

int DiffFileCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  // Parsed stands in no function parameter of RunCommand and cannot be deduced, so the template
  // arguments are named here.
  return DiffSingleFileRun::RunCommand<DiffFileProgress, Parsed>(
      args, Usage(), &DiffFileCommand::TryParseArgs, &DiffFileCommand::FormatProgress,
      [&stop](const std::string& workspace, const Parsed& parsed,
              IProgressSink<DiffFileProgress>& sink) {
        DiffFileRequest request;
        DiffSingleFileRun::FillSides(request, workspace, parsed);
        // The sink and the captured stop token are used by address or reference, which holds
        // because RunCommand calls this before Run returns.
        return DiffFileService::Diff(request, &sink, stop);
      },
      [](const DiffFileResult& result) {
        if (!result.IsSuccess()) {
          // A file missing on one side or both ends with the not-found code; other refusals end
          // with the general failure code.
          const bool missing = result.Status == DiffFileStatus::LeftMissing ||
                               result.Status == DiffFileStatus::RightMissing ||
                               result.Status == DiffFileStatus::BothMissing;
          return DiffSingleFileRun::Refused(result.Message, missing);
        }
        const std::string text = FormatResult(result);
        std::fwrite(text.data(), 1, text.size(), stdout);
        // The host checks that standard output took everything before it reports success.
        return CliExitCodeClassifier::kSuccess;
      });
}

}  // namespace kovra
