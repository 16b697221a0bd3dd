/*
 * Turns a diff-text command line into a diff request and prints the outcome. Run hands the shared
 * single-file runner its parts: the argument parser, the progress formatter, a lambda that builds
 * the request and calls the diff service, and the result writer. The parser writes every limit
 * into the options of a Parsed value, and the lambda copies those options into the request. The
 * result writer sends diff text to standard output, collects warnings apart from it, and picks the
 * exit code.
 */
#include "cli/DiffTextCommand.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliFailureReport.h"
#include "cli/CliNumberText.h"
#include "cli/CliOptionTable.h"
#include "cli/DiffSingleFileRun.h"
#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"
#include "core/common/SizeFormatter.h"
#include "core/difftext/DiffTextService.h"

namespace kovra {
namespace {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a newly added phase. The return after it covers a value outside the listed ones.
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

// Starts from a fresh Parsed so that values from an earlier use cannot leak in, then registers
// option handlers that write straight into its options. The handlers run while ParseArgs walks the
// arguments, so parsed must stay in place until that call returns.
bool DiffTextCommand::TryParseArgs(const std::vector<std::string>& args, Parsed& parsed,
                                   std::string& error) {
  parsed = Parsed{};
  DiffTextOptions& options = parsed.Options;
  // Each limit is a non-negative count; only --max-lines reaches beyond 32 bits.
  const auto count = [](std::string_view name, auto& target) {
    // The handler is used after count has returned. The name is therefore copied, and target
    // refers to the options field itself, not to the parameter of count.
    return [name, &target](const std::string& value) -> std::optional<std::string> {
      using Target = std::remove_reference_t<decltype(target)>;
      const auto number = IntegerText::TryParseInt64(value);
      // The upper bound comes from the field's own type, so the cast below cannot change the
      // value. For a signed 32-bit field, 2147483647 passes, while 2147483648 is refused with the
      // same message as -1.
      if (!number || *number < 0 || *number > std::numeric_limits<Target>::max()) {
        return fmt::format("{} must be a non-negative integer.", name);
      }
      target = static_cast<Target>(*number);
      return std::nullopt;
    };
  };
  CliOptionTable table;
  // A handler answers nullopt when it accepted the value and the refusal text otherwise.
  // --max-bytes has a handler of its own because it takes a size suffix, which the plain count
  // handler does not know.
  table.Once({"--context"}, "--context", count("--context", options.ContextLines))
      .Once({"--max-bytes"}, "--max-bytes",
            [&options](const std::string& value) -> std::optional<std::string> {
              std::string refusal;
              const auto bytes = TryParseSize(value, refusal);
              if (!bytes) return refusal;
              options.MaxBytes = *bytes;
              return std::nullopt;
            })
      .Once({"--max-lines"}, "--max-lines", count("--max-lines", options.MaxLines))
      .Once({"--timeout-ms"}, "--timeout-ms", count("--timeout-ms", options.TimeoutMs))
      .Once({"--exact-lines"}, "--exact-lines", count("--exact-lines", options.ExactLines))
      .Once({"--max-anchors"}, "--max-anchors", count("--max-anchors", options.MaxAnchors))
      .Once({"--max-hunks"}, "--max-hunks", count("--max-hunks", options.MaxHunks))
      .Once({"--max-output-lines"}, "--max-output-lines",
            count("--max-output-lines", options.MaxOutputLines));
  return DiffSingleFileRun::ParseArgs(args, "diff-text", table, parsed, error);
}

// Takes a one-letter suffix off the end, parses what is left as a number and multiplies the two.
// For "512M" the suffix gives 1 << 20, the rest is 512, and the result is 536870912. The error
// text is written only when nullopt is returned.
std::optional<std::int64_t> DiffTextCommand::TryParseSize(const std::string& text,
                                                          std::string& error) {
  std::string_view rest = AsciiText::Trim(text);
  // Besides reporting a blank value as missing, this keeps rest.back() below from reading an empty
  // view.
  if (rest.empty()) {
    error = "--max-bytes requires a value.";
    return std::nullopt;
  }
  std::int64_t multiplier = 1;
  // std::isalpha and std::toupper need a value that fits an unsigned char. A plain char holding a
  // non-ASCII byte may be negative, hence the cast.
  const unsigned char last = static_cast<unsigned char>(rest.back());
  if (std::isalpha(last)) {
    switch (std::toupper(last)) {
      case 'K': multiplier = 1LL << 10; break;
      case 'M': multiplier = 1LL << 20; break;
      case 'G': multiplier = 1LL << 30; break;
      case 'T': multiplier = 1LL << 40; break;
      // Only the last letter is looked at, so "10KB" ends up here because of its B.
      default:
        error = "--max-bytes suffix must be K, M, G, or T.";
        return std::nullopt;
    }
    // Exactly one character is dropped. Whatever stands before it, including a space as in "12 M",
    // is left for the integer parser to accept or refuse.
    rest.remove_suffix(1);
  }
  const auto value = IntegerText::TryParseInt64(rest);
  if (!value || *value < 0) {
    error = "--max-bytes must be a non-negative integer with optional K/M/G/T suffix.";
    return std::nullopt;
  }
  // Dividing the maximum instead of multiplying first avoids signed overflow, which is undefined
  // behaviour. With T the bound is 8388607, so 8388607T is accepted and 8388608T is refused.
  if (*value > std::numeric_limits<std::int64_t>::max() / multiplier) {
    error = "--max-bytes is too large.";
    return std::nullopt;
  }
  return *value * multiplier;
}

// Builds the line from the phase word and appends only the parts that have something to show. In
// the Diffing phase with three hunks and everything else zero or false, it reads "diff-text:
// diffing hunks=3".
std::string DiffTextCommand::FormatProgress(const DiffTextProgress& p) {
  std::string line = fmt::format("diff-text: {}", PhaseWord(p.Phase));
  // One non-zero side is enough, so bytes already processed are shown even while the total is
  // still zero.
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

int DiffTextCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  // The lambda refers to the stop parameter of this call, so the runner must not keep it after
  // RunCommand returns.
  return DiffSingleFileRun::RunCommand<DiffTextProgress, Parsed>(
      args, Usage(), &DiffTextCommand::TryParseArgs, &DiffTextCommand::FormatProgress,
      [&stop](const std::string& workspace, const Parsed& parsed,
              IProgressSink<DiffTextProgress>& sink) {
        DiffTextRequest request;
        DiffSingleFileRun::FillSides(request, workspace, parsed);
        request.Options = parsed.Options;
        return DiffTextService::Diff(request, &sink, stop);
      },
      &DiffTextCommand::WriteResult);
}

// Equal and Different both count as success; the exit code does not tell them apart. Any other
// status becomes a refusal.
int DiffTextCommand::WriteResult(const DiffTextResult& result) {
  std::string warnings;
  // A timeout does not fail the command: the diff is still printed and the warning tells the
  // reader that it is coarser than usual.
  if (result.TimedOut) {
    warnings += "Warning: diff timed out; remaining changed ranges were treated as replacement "
                "blocks.\n";
  }
  switch (result.Status) {
    case DiffTextStatus::Equal:
      std::fputs((result.Message + "\n").c_str(), stdout);
      break;
    case DiffTextStatus::Different:
      // fwrite takes an explicit length, so NUL bytes inside the compared text are written too,
      // where fputs would stop at the first one. An absent or empty diff prints nothing.
      if (result.DiffText && !result.DiffText->empty()) {
        std::fwrite(result.DiffText->data(), 1, result.DiffText->size(), stdout);
      }
      if (result.OutputTruncated) warnings += "Warning: output was truncated.\n";
      break;
    default:
      // The second argument tells Refused whether the cause is a missing side, on the left, the
      // right or both, as opposed to other refusals such as an exceeded limit.
      return DiffSingleFileRun::Refused(result.Message,
                                        result.Status == DiffTextStatus::LeftMissing ||
                                            result.Status == DiffTextStatus::RightMissing ||
                                            result.Status == DiffTextStatus::BothMissing);
  }
  if (!warnings.empty()) CliFailureReport::Write(warnings);
  // The host checks that standard output took everything before it reports success.
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
