#include "cli/repair/RepairArguments.h"

#include <fmt/format.h>

#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliOptionValue.h"
#include "cli/repair/RepairCommand.h"
#include "core/common/AsciiText.h"
#include "core/common/IntegerText.h"

namespace kovra {
namespace {

bool Is(const std::string& arg, std::string_view option) {
  return AsciiText::EqualsIgnoreCase(arg, option);
}

// A parse result that carries only the exit code of a refusal already written.
template <class T>
T Failed(int exitCode) {
  T failed;
  failed.ExitCode = exitCode;
  return failed;
}

// "--space <value>" at args[i]; advances i over the value. The refusal message, or none.
std::optional<std::string> TakeSpace(const std::vector<std::string>& args, std::size_t& i,
                                     std::optional<std::string>& target) {
  if (i + 1 >= args.size()) return "--space requires a value.";
  return CliOptionValue::Assign(target, "--space", args[++i]);
}

// Selector and the snapshot-taking subcommands' refusal of a second one.
std::optional<std::string> TakeSelector(const std::string& arg,
                                        std::optional<std::string>& target) {
  if (target) return "Too many arguments.";
  target = arg;
  return std::nullopt;
}

}  // namespace

int RepairArguments::Refuse(std::ostream& err, const std::string& message, bool parallelExample) {
  err << "Error: " << message << "\n";
  if (parallelExample) err << "       Example: --parallel 4\n";
  err << RepairCommand::UsageText() << "\n" << std::flush;
  return CliExitCodeClassifier::kUsage;
}

RepairArguments::Snapshot RepairArguments::ParseSnapshot(const std::vector<std::string>& args,
                                                         bool allowParallel, std::ostream& err) {
  Snapshot parsed;
  std::optional<std::string> selector;
  bool parallelSeen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> refusal;
    bool example = false;
    if (Is(arg, "--space")) {
      refusal = TakeSpace(args, i, parsed.SpaceOverride);
    } else if (Is(arg, "--parallel")) {
      if (!allowParallel) {
        refusal = "--parallel is not valid for this repair subcommand.";
      } else if (i + 1 >= args.size()) {
        refusal = "--parallel requires a value.";
        example = true;
      } else if (auto repeated = CliOptionValue::Once(parallelSeen, "--parallel")) {
        refusal = std::move(repeated);
      } else {
        const auto value = IntegerText::TryParseInt32(args[++i]);
        if (!value || *value <= 0) {
          refusal = "--parallel must be a positive integer.";
          example = true;
        } else {
          parsed.ParallelOverride = *value;
        }
      }
    } else if (CliOptionValue::LooksLikeOption(arg)) {
      refusal = fmt::format("Unknown option '{}'.", arg);
    } else {
      refusal = TakeSelector(arg, selector);
    }
    if (refusal) return Failed<Snapshot>(Refuse(err, *refusal, example));
  }
  if (!selector || AsciiText::IsBlank(*selector)) {
    return Failed<Snapshot>(Refuse(err, "Snapshot selector is required."));
  }
  parsed.Selector = *selector;
  return parsed;
}

RepairArguments::Status RepairArguments::ParseStatus(const std::vector<std::string>& args,
                                                     std::ostream& err) {
  Status parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::optional<std::string> refusal = Is(arg, "--space")
                                                   ? TakeSpace(args, i, parsed.SpaceOverride)
                                                   : CliOptionValue::UnknownOption(arg);
    if (refusal) return Failed<Status>(Refuse(err, *refusal));
  }
  return parsed;
}

RepairArguments::Run RepairArguments::ParseRun(const std::vector<std::string>& args,
                                               std::ostream& err) {
  Run parsed;
  std::optional<std::string> selector;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> refusal;
    if (Is(arg, "--space")) {
      refusal = TakeSpace(args, i, parsed.SpaceOverride);
    } else if (Is(arg, "--dry-run")) {
      parsed.DryRun = true;
    } else if (CliOptionValue::LooksLikeOption(arg)) {
      refusal = fmt::format("Unknown option '{}'.", arg);
    } else {
      refusal = TakeSelector(arg, selector);
    }
    if (refusal) return Failed<Run>(Refuse(err, *refusal));
  }
  if (!selector || AsciiText::IsBlank(*selector)) {
    return Failed<Run>(Refuse(err, "Snapshot selector is required."));
  }
  parsed.Selector = *selector;
  return parsed;
}

RepairArguments::Prune RepairArguments::ParsePrune(const std::vector<std::string>& args,
                                                   std::ostream& err) {
  Prune parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> refusal;
    if (Is(arg, "--space")) {
      refusal = TakeSpace(args, i, parsed.SpaceOverride);
    } else if (Is(arg, "--dry-run")) {
      parsed.DryRun = true;
    } else if (Is(arg, "--apply")) {
      refusal =
          "--apply was removed. Use 'repair prune' to delete orphan repair data or "
          "'repair prune --dry-run' to preview it.";
    } else {
      refusal = CliOptionValue::UnknownOption(arg);
    }
    if (refusal) return Failed<Prune>(Refuse(err, *refusal));
  }
  return parsed;
}

RepairArguments::Clear RepairArguments::ParseClear(const std::vector<std::string>& args,
                                                   std::ostream& err) {
  Clear parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> refusal;
    if (Is(arg, "--space")) {
      refusal = TakeSpace(args, i, parsed.SpaceOverride);
    } else if (Is(arg, "--all-spaces")) {
      parsed.AllSpaces = true;
    } else if (Is(arg, "--dry-run")) {
      parsed.DryRun = true;
    } else if (Is(arg, "--force")) {
      parsed.Force = true;
    } else {
      refusal = CliOptionValue::UnknownOption(arg);
    }
    if (refusal) return Failed<Clear>(Refuse(err, *refusal));
  }
  if (parsed.AllSpaces == parsed.SpaceOverride.has_value()) {
    return Failed<Clear>(Refuse(
        err, "repair clear requires exactly one scope: --space <space> or --all-spaces."));
  }
  if (parsed.DryRun == parsed.Force) {
    return Failed<Clear>(
        Refuse(err, "repair clear requires exactly one action: --dry-run or --force."));
  }
  return parsed;
}

}  // namespace kovra
