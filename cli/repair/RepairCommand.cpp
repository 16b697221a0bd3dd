/*
 * Dispatches `kovra repair` to the handler of its subcommand and holds the help text of the whole
 * command group. Run turns the first argument into a lower-case word, looks it up in a constant
 * table and passes the remaining arguments and the stop token to the function found there, whose
 * exit code becomes its own. A missing or unknown word goes to RepairArguments::Refuse instead, so
 * no handler starts. Nothing is kept between calls.
 */
#include "cli/repair/RepairCommand.h"

#include <iostream>

#include "cli/repair/RepairArguments.h"
#include "cli/repair/RepairClearCommand.h"
#include "cli/repair/RepairEstimateCommand.h"
#include "cli/repair/RepairPrepareCommand.h"
#include "cli/repair/RepairPruneCommand.h"
#include "cli/repair/RepairRunCommand.h"
#include "cli/repair/RepairStatusCommand.h"
#include "cli/repair/RepairVerifyCommand.h"
#include "core/common/AsciiText.h"

namespace kovra {
namespace {

using SubcommandRun = int (*)(const std::vector<std::string>& args, std::stop_token stop);

// One table row. Word views a string literal and Run points to a static member function, so a row
// owns nothing and no handler object is created.
struct Subcommand {
  std::string_view Word;
  SubcommandRun Run;
};

// Words must be written in lower case and without spaces, because Run compares them exactly with a
// word it has already lowered and trimmed; an entry such as "Estimate" could not match.
constexpr Subcommand kSubcommands[] = {
    {"estimate", &RepairEstimateCommand::Run},
    {"prepare", &RepairPrepareCommand::Run},
    {"status", &RepairStatusCommand::Run},
    {"verify", &RepairVerifyCommand::Run},
    {"run", &RepairRunCommand::Run},
    {"prune", &RepairPruneCommand::Run},
    {"clear", &RepairClearCommand::Run},
};

}  // namespace

std::string_view RepairCommand::Summary() const {
  return "Prepare, inspect, and run repair data for normal CAS objects.";
}

// Adjacent literals join into one constant, so the returned view stays valid for the whole
// program. The text is not built from kSubcommands: a new table row needs its own lines here. It
// ends without a line break, which is left to whoever prints it.
std::string_view RepairCommand::UsageText() {
  return "Usage:\n"
         "  kovra repair estimate [--space <space>] [--parallel <N>] <selector>\n"
         "  kovra repair prepare  [--space <space>] [--parallel <N>] <selector>\n"
         "  kovra repair status   [--space <space>]\n"
         "  kovra repair verify   [--space <space>] <selector>\n"
         "  kovra repair run      [--space <space>] [--dry-run] <selector>\n"
         "  kovra repair prune    [--space <space>] [--dry-run]\n"
         "  kovra repair clear    (--space <space> | --all-spaces) (--dry-run | --force)\n"
         "\n"
         "Subcommands:\n"
         "  estimate   Show the repair plan and expected shard size.\n"
         "  prepare    Create or reuse repair shards for the selected snapshot.\n"
         "  status     List existing RepairSets.\n"
         "  verify     Check repair metadata and repair shard presence.\n"
         "  run        Restore missing/corrupted normal CAS objects from repair data.\n"
         "  prune      Remove orphaned repair metadata and shards.\n"
         "  clear      Remove repair metadata and shards for a space or all spaces.\n"
         "\n"
         "Arguments:\n"
         "  <selector>   Snapshot selector:\n"
         "               - @N        (N-th from newest; @0 is latest)\n"
         "               - full id\n"
         "               - id prefix (must be unique)\n"
         "\n"
         "Options:\n"
         "  --space <space>   Use the specified space instead of the current space.\n"
         "  --parallel <N>    Override max degree of parallelism.\n"
         "                    Valid for estimate and prepare.\n"
         "  --dry-run         For run: report recoverable/unrecoverable chunks without writing.\n"
         "                    For prune/clear: show what would be removed without deleting it.\n"
         "  --force           Required by repair clear to delete repair data.\n"
         "  --all-spaces      Clear repair data for all spaces.\n"
         "\n"
         "Notes:\n"
         "  - Progress is written to stderr. Final results are written to stdout.\n"
         "  - Repair data is snapshot-local and is not a full backup.\n"
         "  - Source snapshots must remain available for repair to be valid.";
}

int RepairCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  // This check must come first: args[0] and args.begin() + 1 below need at least one element.
  if (args.empty()) return RepairArguments::Refuse(std::cerr, "Missing repair subcommand.");
  const std::string word = AsciiText::ToLower(AsciiText::Trim(args[0]));
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const Subcommand& subcommand : kSubcommands) {
    // Abbreviations do not match. " Status " finds "status", while "stat" falls through to the
    // refusal, which quotes the word as trimmed and lowered.
    if (subcommand.Word == word) return subcommand.Run(rest, stop);
  }
  return RepairArguments::Refuse(std::cerr, "Unknown repair subcommand '" + word + "'.");
}

}  // namespace kovra
