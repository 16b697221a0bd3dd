/*
 * Turns the arguments of the repair subcommands into plain result values. Each parser binds its
 * options to fields of a local result, runs the option table over the arguments and then checks
 * the rules the table does not cover, such as a required selector or exactly one scope. The first
 * problem found ends the parse: the error and the usage text go to the given stream, and the
 * returned value carries only an exit code. Callers therefore have to look at ExitCode before they
 * use any other field.
 */
#include "cli/repair/RepairArguments.h"

#include <fmt/format.h>

#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliOptionTable.h"
#include "cli/repair/RepairCommand.h"
#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"

namespace kovra {
namespace {

// A parse result that carries only the exit code of a refusal already written.
template <class T>
T Failed(int exitCode) {
  // Starts from a fresh value, so options parsed before the refusal do not leak into the result.
  T failed;
  failed.ExitCode = exitCode;
  return failed;
}

// Writes the table's refusal; the errors of an accepted --parallel value add an example line.
int RefuseRepairOption(std::ostream& err, const CliOptionRefusal& refusal,
                       bool parallelAccepted = false) {
  // With --parallel accepted, a value of 0 is refused as a bad value and gets the example. Where
  // the subcommand does not take the option, an example would advise something that is refused
  // again.
  const bool example = parallelAccepted && refusal.Word == "--parallel" &&
                       (refusal.What == CliOptionRefusal::Kind::MissingValue ||
                        refusal.What == CliOptionRefusal::Kind::BadValue);
  return RepairArguments::Refuse(err, refusal.Message, example);
}

// One selector; a second positional argument is refused.
CliOptionTable& WithRepairSelector(CliOptionTable& table, std::vector<std::string>& selectors) {
  // Returns the caller's own table so that Parse can be chained. The selectors vector is filled
  // during Parse and has to outlive it.
  return table.Positionals(selectors, 1, "Too many arguments.")
      .UnknownWording("Unknown option '{}'.");
}

}  // namespace

// Writes the error, the optional example and the usage text in that order, then returns the usage
// exit code for the caller to pass on.
int RepairArguments::Refuse(std::ostream& err, const std::string& message, bool parallelExample) {
  err << "Error: " << message << "\n";
  if (parallelExample) err << "       Example: --parallel 4\n";
  err << RepairCommand::UsageText() << "\n" << std::flush;
  return CliExitCodeClassifier::kUsage;
}

RepairArguments::Snapshot RepairArguments::ParseSnapshot(const std::vector<std::string>& args,
                                                         bool allowParallel, std::ostream& err) {
  Snapshot parsed;
  std::vector<std::string> selectors;
  CliOptionTable table;
  table.Single({"--space"}, "--space", parsed.SpaceOverride);
  if (allowParallel) {
    table.Once({"--parallel"}, "--parallel",
               [&parsed](const std::string& value) -> std::optional<std::string> {
                 const auto number = IntegerText::TryParseInt32(value);
                 // The returned text is the refusal and nullopt means accepted. Text that is no
                 // 32-bit integer, 0 and negative numbers all get the same message, and
                 // ParallelOverride stays unset.
                 if (!number || *number <= 0) return "--parallel must be a positive integer.";
                 parsed.ParallelOverride = *number;
                 return std::nullopt;
               });
  } else {
    // Declared although it is not allowed, so the user reads why it is refused instead of an
    // unknown option message.
    table.Flag({"--parallel"}, [](const std::string&) -> std::optional<std::string> {
      return "--parallel is not valid for this repair subcommand.";
    });
  }
  if (const auto refusal = WithRepairSelector(table, selectors).Parse(args)) {
    return Failed<Snapshot>(RefuseRepairOption(err, *refusal, allowParallel));
  }
  // The empty check has to come first, because front() on an empty vector is undefined. An
  // argument of blanks only counts as no selector.
  if (selectors.empty() || AsciiText::IsBlank(selectors.front())) {
    return Failed<Snapshot>(Refuse(err, "Snapshot selector is required."));
  }
  // Stored as typed, with any surrounding blanks kept.
  parsed.Selector = selectors.front();
  return parsed;
}

RepairArguments::Status RepairArguments::ParseStatus(const std::vector<std::string>& args,
                                                     std::ostream& err) {
  Status parsed;
  // No positionals are declared, since this subcommand takes no selector.
  if (const auto refusal =
          CliOptionTable().Single({"--space"}, "--space", parsed.SpaceOverride).Parse(args)) {
    return Failed<Status>(RefuseRepairOption(err, *refusal));
  }
  return parsed;
}

RepairArguments::Run RepairArguments::ParseRun(const std::vector<std::string>& args,
                                               std::ostream& err) {
  Run parsed;
  std::vector<std::string> selectors;
  CliOptionTable table;
  table.Single({"--space"}, "--space", parsed.SpaceOverride).Flag({"--dry-run"}, parsed.DryRun);
  if (const auto refusal = WithRepairSelector(table, selectors).Parse(args)) {
    return Failed<Run>(RefuseRepairOption(err, *refusal));
  }
  if (selectors.empty() || AsciiText::IsBlank(selectors.front())) {
    return Failed<Run>(Refuse(err, "Snapshot selector is required."));
  }
  parsed.Selector = selectors.front();
  return parsed;
}

RepairArguments::Prune RepairArguments::ParsePrune(const std::vector<std::string>& args,
                                                   std::ostream& err) {
  Prune parsed;
  const auto refusal =
      CliOptionTable()
          .Single({"--space"}, "--space", parsed.SpaceOverride)
          .Flag({"--dry-run"}, parsed.DryRun)
          .Flag({"--apply"},
                [](const std::string&) -> std::optional<std::string> {
                  // The option stays declared only to point users of the old form to the new one;
                  // this handler never accepts it.
                  return "--apply was removed. Use 'repair prune' to delete orphan repair data or "
                         "'repair prune --dry-run' to preview it.";
                })
          .Parse(args);
  if (refusal) return Failed<Prune>(RefuseRepairOption(err, *refusal));
  return parsed;
}

RepairArguments::Clear RepairArguments::ParseClear(const std::vector<std::string>& args,
                                                   std::ostream& err) {
  Clear parsed;
  // A blank space names no scope: the scope rule below refuses it in its own words.
  const auto refusal = CliOptionTable()
                           .Once({"--space"}, "--space",
                                 [&parsed](const std::string& value) -> std::optional<std::string> {
                                   // A blank value leaves SpaceOverride empty, so a blank --space
                                   // on its own looks like no scope at all.
                                   if (!AsciiText::IsBlank(value)) parsed.SpaceOverride = value;
                                   return std::nullopt;
                                 })
                           .Flag({"--all-spaces"}, parsed.AllSpaces)
                           .Flag({"--dry-run"}, parsed.DryRun)
                           .Flag({"--force"}, parsed.Force)
                           .Parse(args);
  if (refusal) return Failed<Clear>(RefuseRepairOption(err, *refusal));
  // Equal values mean neither scope or both: with no option false equals false, with both true
  // equals true. Only one of the two on its own passes.
  if (parsed.AllSpaces == parsed.SpaceOverride.has_value()) {
    return Failed<Clear>(Refuse(
        err, "repair clear requires exactly one scope: --space <space> or --all-spaces."));
  }
  // The same comparison for the action. A clear without --dry-run or --force is refused, so the
  // destructive form has to be asked for by name.
  if (parsed.DryRun == parsed.Force) {
    return Failed<Clear>(
        Refuse(err, "repair clear requires exactly one action: --dry-run or --force."));
  }
  return parsed;
}

}  // namespace kovra
