#include "cli/commands/DiffTextCommand.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <limits>

#include "cli/commands/DiffSingleFileRun.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliNumberText.h"
#include "cli/host/CliOptionValue.h"
#include "cli/host/CliWorkspace.h"
#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/SizeFormatter.h"
#include "core/difftext/DiffTextService.h"

namespace kovra {
namespace {

std::string_view PhaseWord(DiffTextProgressPhase phase) {
  switch (phase) {
    case DiffTextProgressPhase::Resolving: return "resolving";
    case DiffTextProgressPhase::MaterializingLeft: return "materializing-left";
    case DiffTextProgressPhase::MaterializingRight: return "materializing-right";
    case DiffTextProgressPhase::IndexingLeft: return "indexing-left";
    case DiffTextProgressPhase::IndexingRight: return "indexing-right";
    case DiffTextProgressPhase::Diffing: return "diffing";
    case DiffTextProgressPhase::Rendering: return "rendering";
    case DiffTextProgressPhase::Done: return "done";
  }
  return "unknown";
}

}  // namespace

std::string_view DiffTextCommand::Usage() const {
  return "Usage:\n"
         "  kovra diff-text [--space <space>] [options] <left-ref> <right-ref> <path>\n"
         "  kovra diff-text [--space <space>] [options] <left-ref> <right-ref> -- <path>\n"
         "\n"
         "Args:\n"
         "  <left-ref>   <id|@N|.(WorkingFolder)> left side.\n"
         "  <right-ref>  <id|@N|.(WorkingFolder)> right side.\n"
         "  <path>       Workspace-relative file path.\n"
         "\n"
         "Options:\n"
         "  --space <space>        Target space. Defaults to CURRENT.\n"
         "  --context <N>          Context lines for unified diff. Default 3.\n"
         "  --max-bytes <size>     Maximum file size to compare as text. Default 512M. Use 0 for "
         "unlimited.\n"
         "  --max-lines <N>        Maximum number of lines to compare. Default 5000000. Use 0 for "
         "unlimited.\n"
         "  --timeout-ms <N>       Diff timeout in milliseconds. Default 10000. Use 0 for "
         "unlimited.\n"
         "  --exact-lines <N>      Max changed-block lines eligible for exact diff. Default "
         "10000.\n"
         "  --max-anchors <N>      Max unique-line anchor candidates. Default 500000.\n"
         "  --max-hunks <N>        Max hunks to print. Default 200. Use 0 for unlimited.\n"
         "  --max-output-lines <N> Max stdout lines to print. Default 20000. Use 0 for "
         "unlimited.\n"
         "\n"
         "Notes:\n"
         "  - diff-text writes progress to stderr and unified diff to stdout.\n"
         "  - '-' means a line from the left side and '+' means a line from the right side.\n"
         "  - diff-text does not imply old/new, restore direction, or patch application.\n"
         "  - <id> can be a full id or a unique prefix, or @N (N-th from newest; @0 is latest).\n"
         "  - Working folder: use '.' (or './', '.\\') only.\n"
         "  - PowerShell: quote @N. Example -> kovra diff-text '@1' '@0' README.md\n"
         "  - A Git-style '--' separator is accepted before <path>. Options must appear before "
         "'--'.";
}

bool DiffTextCommand::TryParseArgs(const std::vector<std::string>& args, Parsed& parsed,
                                   std::string& error) {
  parsed = Parsed{};
  std::vector<std::string> positionals;
  // Options given once each: a repeated option is refused rather than silently replaced.
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                         args.end());
      break;
    }
    static constexpr std::string_view kOptions[] = {
        "--space",       "--context",     "--max-bytes", "--max-lines",        "--timeout-ms",
        "--exact-lines", "--max-anchors", "--max-hunks", "--max-output-lines"};
    std::string_view option;
    for (const std::string_view name : kOptions) {
      if (AsciiText::EqualsIgnoreCase(arg, name)) option = name;
    }
    if (option.empty()) {
      if (CliOptionValue::LooksLikeOption(arg)) {
        error = fmt::format("Error: Unknown argument '{}' for diff-text.", arg);
        return false;
      }
      positionals.push_back(arg);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = fmt::format("Error: {} requires a value.", option);
      return false;
    }
    const std::string& value = args[++i];
    if (option == "--space") {
      if (const auto refused = CliOptionValue::Assign(parsed.SpaceName, option, value)) {
        error = "Error: " + *refused;
        return false;
      }
      continue;
    }
    bool repeated = false;
    for (const auto& name : seen) repeated = repeated || name == option;
    if (repeated) {
      error = fmt::format("Error: {} can be specified only once.", option);
      return false;
    }
    seen.emplace_back(option);
    if (option == "--max-bytes") {
      const auto bytes = TryParseSize(value, error);
      if (!bytes) return false;
      parsed.Options.MaxBytes = *bytes;
      continue;
    }
    const auto number = IntegerText::TryParseInt64(value);
    const std::int64_t max = option == "--max-lines" ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int32_t>::max();
    if (!number || *number < 0 || *number > max) {
      error = fmt::format("Error: {} must be a non-negative integer.", option);
      return false;
    }
    const auto as32 = static_cast<std::int32_t>(*number);
    if (option == "--context") parsed.Options.ContextLines = as32;
    if (option == "--max-lines") parsed.Options.MaxLines = *number;
    if (option == "--timeout-ms") parsed.Options.TimeoutMs = as32;
    if (option == "--exact-lines") parsed.Options.ExactLines = as32;
    if (option == "--max-anchors") parsed.Options.MaxAnchors = as32;
    if (option == "--max-hunks") parsed.Options.MaxHunks = as32;
    if (option == "--max-output-lines") parsed.Options.MaxOutputLines = as32;
  }
  // "--" is taken only right before the path.
  if (positionals.size() == 4 && positionals[2] == "--") positionals.erase(positionals.begin() + 2);
  if (positionals.size() != 3) {
    error = "Error: diff-text requires <left-ref> <right-ref> <path>.";
    return false;
  }
  parsed.LeftRef = positionals[0];
  parsed.RightRef = positionals[1];
  parsed.Path = positionals[2];
  return true;
}

std::optional<std::int64_t> DiffTextCommand::TryParseSize(const std::string& text,
                                                          std::string& error) {
  std::string_view rest = AsciiText::Trim(text);
  if (rest.empty()) {
    error = "Error: --max-bytes requires a value.";
    return std::nullopt;
  }
  std::int64_t multiplier = 1;
  const unsigned char last = static_cast<unsigned char>(rest.back());
  if (std::isalpha(last)) {
    switch (std::toupper(last)) {
      case 'K': multiplier = 1LL << 10; break;
      case 'M': multiplier = 1LL << 20; break;
      case 'G': multiplier = 1LL << 30; break;
      case 'T': multiplier = 1LL << 40; break;
      default:
        error = "Error: --max-bytes suffix must be K, M, G, or T.";
        return std::nullopt;
    }
    rest.remove_suffix(1);
  }
  const auto value = IntegerText::TryParseInt64(rest);
  if (!value || *value < 0) {
    error = "Error: --max-bytes must be a non-negative integer with optional K/M/G/T suffix.";
    return std::nullopt;
  }
  if (*value > std::numeric_limits<std::int64_t>::max() / multiplier) {
    error = "Error: --max-bytes is too large.";
    return std::nullopt;
  }
  return *value * multiplier;
}

std::string DiffTextCommand::FormatProgress(const DiffTextProgress& p) {
  std::string line = fmt::format("diff-text: {}", PhaseWord(p.Phase));
  if (p.CurrentBytes > 0 || p.TotalBytes > 0) {
    line += " " + SizeFormatter::FormatBytes(p.CurrentBytes) + " / " +
            SizeFormatter::FormatBytes(p.TotalBytes);
  }
  const auto counter = [&](const char* name, std::int64_t value) {
    if (value > 0) line += fmt::format(" {}={}", name, CliNumberText::FormatGrouped(value));
  };
  counter("lines", p.Lines);
  counter("ranges", p.Ranges);
  counter("anchors", p.Anchors);
  counter("hunks", p.Hunks);
  counter("output-lines", p.OutputLines);
  if (p.TimedOut) line += " timed-out";
  if (p.OutputTruncated) line += " truncated";
  return line;
}

int DiffTextCommand::DiffTextExitCode(DiffTextStatus status) {
  switch (status) {
    case DiffTextStatus::LeftMissing:
    case DiffTextStatus::RightMissing:
    case DiffTextStatus::BothMissing:
      return CliExitCodeClassifier::kNotFound;
    default:
      return CliExitCodeClassifier::kFailure;
  }
}

int DiffTextCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;
  Parsed parsed;
  std::string parseError;
  if (!TryParseArgs(args, parsed, parseError)) {
    DiffSingleFileRun::PrintErr(parseError + "\n" + std::string(Usage()) + "\n");
    return CliExitCodeClassifier::kUsage;
  }

  DiffTextRequest request;
  request.WorkspaceRoot = *workspace;
  request.SpaceName = KovraPaths::ResolveSpaceName(*workspace, parsed.SpaceName.value_or(""));
  request.LeftRef = parsed.LeftRef;
  request.RightRef = parsed.RightRef;
  request.Path = parsed.Path;
  request.Options = parsed.Options;

  DiffTextResult result;
  const auto failed = DiffSingleFileRun::Run<DiffTextProgress>(
      &DiffTextCommand::FormatProgress,
      [&](IProgressSink<DiffTextProgress>& sink) {
        result = DiffTextService::Diff(request, &sink, stop);
      });
  if (failed) return *failed;

  std::string warnings;
  if (result.TimedOut) {
    warnings += "Warning: diff timed out; remaining changed ranges were treated as replacement "
                "blocks.\n";
  }
  switch (result.Status) {
    case DiffTextStatus::Equal:
      std::fputs((result.Message + "\n").c_str(), stdout);
      break;
    case DiffTextStatus::Different:
      if (result.DiffText && !result.DiffText->empty()) {
        std::fwrite(result.DiffText->data(), 1, result.DiffText->size(), stdout);
      }
      if (result.OutputTruncated) warnings += "Warning: output was truncated.\n";
      break;
    default:
      DiffSingleFileRun::PrintErr(result.Message + "\n");
      return DiffTextExitCode(result.Status);
  }
  if (!warnings.empty()) DiffSingleFileRun::PrintErr(warnings);
  // The host checks that standard output took everything before it reports success.
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
