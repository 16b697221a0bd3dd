/*
 * Runs the "space" command: a table row chosen by the first word gives the argument count and the
 * texts for refusals, and SpaceService does the work. Run checks in a fixed order (no arguments,
 * workspace, subcommand, count, options) and only then creates the service and hands over to
 * RunChecked. RunChecked relies on those checks and indexes the arguments directly. Failures
 * thrown by the service come back to Run, which turns them into a message and an exit code.
 */
#include "cli/SpaceCommand.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "cli/CliErrorText.h"
#include "cli/CliExitCodeClassifier.h"
#include "cli/CliFailureReport.h"
#include "cli/CliOptionTable.h"
#include "cli/CliWorkspace.h"
#include "core/space/SpaceService.h"

namespace kovra {
namespace {

struct SpaceSubcommand {
  std::string_view word;
  std::size_t argumentCount;  // including the subcommand
  // Empty for rows with a count of 1, which cannot have too few arguments because Run has already
  // dealt with an empty list.
  std::string_view tooFewMessage;
  // When empty, a refusal shows the full Usage() text instead.
  std::string_view usageLine;
};

// A new row also needs its own branch in RunChecked, where the final else is the delete action.
constexpr SpaceSubcommand kSpaceSubcommands[] = {
    {"list", 1, "", ""},
    {"create", 2, "space name is required.", "kovra space create <name>"},
    {"use", 2, "space name is required.", "kovra space use <name>"},
    {"rename", 3, "old and new names are required.", "kovra space rename <old> <new>"},
    {"current", 1, "", "kovra space current"},
    {"delete", 2, "space name is required.", "kovra space delete <name>"},
};

// Flushing stdout first keeps earlier output ahead of the message, as the two streams are buffered
// apart. The message goes to stderr, the usage to stdout.
void Refuse(std::string_view message, std::string_view usage) {
  std::fflush(stdout);
  fmt::print(stderr, "{}\n", message);
  fmt::print(stdout, "Use:\n{}\n", usage);
}

// Needs args.size() to equal sub.argumentCount: args[1] and args[2] are read without a bounds
// check.
int RunChecked(SpaceService& service, const SpaceSubcommand& sub, const std::vector<std::string>& args,
               std::stop_token stop) {
  if (sub.word == "list") {
    std::vector<std::string> names = service.List();
    std::sort(names.begin(), names.end());
    // Leaves before the current space is resolved, so an empty list never depends on there being
    // one.
    if (names.empty()) {
      fmt::print(stdout, "(no spaces)\n");
      return CliExitCodeClassifier::kSuccess;
    }
    const std::string current = service.ResolveEffectiveSpace().Name;
    for (const std::string& name : names) {
      fmt::print(stdout, "{} {}\n", name == current ? "*" : " ", name);
    }
  } else if (sub.word == "create") {
    service.Create(args[1], stop);
    fmt::print(stdout, "created space '{}'.\n", args[1]);
  } else if (sub.word == "use") {
    service.Use(args[1], stop);
    // Prints what the service resolves after the switch rather than echoing the argument, so the
    // line shows the resulting state.
    fmt::print(stdout, "current space = '{}'.\n", service.ResolveEffectiveSpace().Name);
  } else if (sub.word == "rename") {
    service.Rename(args[1], args[2], stop);
    fmt::print(stdout, "renamed '{}' -> '{}'. current space = '{}'.\n", args[1], args[2],
               service.ResolveEffectiveSpace().Name);
  } else if (sub.word == "current") {
    fmt::print(stdout, "{}\n", service.ResolveEffectiveSpace().Name);
  } else {
    // Reached for the one table word not named above, "delete".
    service.Delete(args[1], stop);
    fmt::print(stdout, "deleted space '{}'.\n", args[1]);
  }
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace

std::string_view SpaceCommand::Summary() const {
  return "List/Create/Use/Rename/Current/Delete spaces under .kovra/snapshots/<space>/";
}

// Ends without a newline, which the callers that print it add.
std::string_view SpaceCommand::Usage() const {
  return "Usage:\n"
         "    kovra space list\n"
         "    kovra space create <name>\n"
         "    kovra space use <name>\n"
         "    kovra space rename <old> <new>\n"
         "    kovra space current\n"
         "    kovra space delete <name>\n"
         "\n"
         "Description:\n"
         "    Manage snapshot spaces in the current Kovra repository.\n"
         "\n"
         "    A \"space\" is an independent timeline of snapshots.\n"
         "    Each space has its own history and does not affect other spaces.\n"
         "\n"
         "Commands:\n"
         "    list\n"
         "        Show all existing spaces.\n"
         "\n"
         "    create <name>\n"
         "        Create a new empty space.\n"
         "        Fails if the name already exists.\n"
         "\n"
         "    use <name>\n"
         "        Switch the active space.\n"
         "        Updates `.kovra/snapshots/current` to point to <name>.\n"
         "\n"
         "    rename <old> <new>\n"
         "        Rename an existing space.\n"
         "        Fails if <new> already exists.\n"
         "        Fails if <old> and <new> differ only by case.\n"
         "        Safety: updates the snapshots directory and manifest.db metadata; cannot "
         "overwrite an existing space and does not allow case-only renames.\n"
         "\n"
         "    current\n"
         "        Show the name of the active space.\n"
         "\n"
         "    delete <name>\n"
         "        Delete the specified space only if it has no data (no snapshots and no "
         "manifest.db history).\n"
         "        Fails if the space does not exist.\n"
         "        Fails if the space is current (active).\n"
         "        Fails if there are any snapshots under that space.\n"
         "        Safe by default: does not touch other spaces.";
}

int SpaceCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  // Handled before the workspace lookup, so the help is shown with success outside a repository
  // too.
  if (args.empty()) {
    fmt::print(stdout, "{}\nUse:\n{}\n", Summary(), Usage());
    return CliExitCodeClassifier::kSuccess;
  }
  const auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return CliExitCodeClassifier::kNotFound;

  const SpaceSubcommand* sub = nullptr;
  for (const SpaceSubcommand& candidate : kSpaceSubcommands) {
    // The comparison is exact, so "List" is an unknown subcommand. The words in the table are
    // distinct, so going on after a hit changes nothing.
    if (candidate.word == args[0]) sub = &candidate;
  }
  if (sub == nullptr) {
    Refuse("unknown subcommand: " + args[0], Usage());
    return CliExitCodeClassifier::kUsage;
  }
  // Both counts include the subcommand: "rename a" has 2 of 3 and is too few, "use a b" has 3 of 2
  // and is too many. This comes before the option check, so "list --all" is reported as too many
  // arguments.
  if (args.size() != sub->argumentCount) {
    const bool tooMany = args.size() > sub->argumentCount;
    Refuse(tooMany ? "too many arguments." : sub->tooFewMessage,
           sub->usageLine.empty() ? Usage() : sub->usageLine);
    return CliExitCodeClassifier::kUsage;
  }
  // Space subcommands take names only: a word that looks like an option is none of them.
  std::vector<std::string> names;
  // Parsed only to refuse option-like words; the collected names are not used afterwards, and
  // RunChecked reads args.
  const auto refusal =
      CliOptionTable().Positionals(names).UnknownWording("unknown option: {}").Parse(args, 1);
  if (refusal) return CliFailureReport::Usage(refusal->Message + "\n");
  // The service is constructed inside the try, so a failure to open it is reported in the same way
  // as a failed action.
  try {
    SpaceService service(*workspace);
    return RunChecked(service, *sub, args, stop);
  } catch (const std::exception& e) {
    return CliFailureReport::Classified(CliErrorText::UserMessage(e) + "\n", e);
  }
}

}  // namespace kovra
