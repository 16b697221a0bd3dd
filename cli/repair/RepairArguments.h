#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kovra {

// The options of the `kovra repair` subcommands (the arguments after the subcommand word).
// Each parser makes one pass from left to right; option words match ignoring ASCII case, and a
// value is the next argument whatever it looks like. The first argument that breaks a rule ends
// the parse: its "Error: ..." line, then the repair usage, go to `err`, and the result carries
// ExitCode 2 with nothing else set. As in every kovra command, a value option given twice or with
// a blank value is refused; a flag given twice stays set. Pure apart from writing to `err`.
class RepairArguments {
 public:
  // estimate, prepare and verify.
  struct Snapshot {
    std::string Selector;
    std::optional<std::string> SpaceOverride;
    std::optional<std::int32_t> ParallelOverride;
    std::optional<int> ExitCode;
    bool operator==(const Snapshot&) const = default;
  };
  struct Status {
    std::optional<std::string> SpaceOverride;
    std::optional<int> ExitCode;
    bool operator==(const Status&) const = default;
  };
  struct Run {
    std::string Selector;
    std::optional<std::string> SpaceOverride;
    bool DryRun = false;
    std::optional<int> ExitCode;
    bool operator==(const Run&) const = default;
  };
  struct Prune {
    std::optional<std::string> SpaceOverride;
    bool DryRun = false;
    std::optional<int> ExitCode;
    bool operator==(const Prune&) const = default;
  };
  struct Clear {
    std::optional<std::string> SpaceOverride;
    bool AllSpaces = false;
    bool DryRun = false;
    bool Force = false;
    std::optional<int> ExitCode;
    bool operator==(const Clear&) const = default;
  };

  // `allowParallel`: "--parallel <N>" (a positive int32) is accepted (estimate, prepare).
  // A selector is required; a second positional argument is refused.
  static Snapshot ParseSnapshot(const std::vector<std::string>& args, bool allowParallel,
                                std::ostream& err);
  // Only "--space <space>".
  static Status ParseStatus(const std::vector<std::string>& args, std::ostream& err);
  // "--space <space>", "--dry-run" and one selector.
  static Run ParseRun(const std::vector<std::string>& args, std::ostream& err);
  // "--space <space>" and "--dry-run"; the former "--apply" gets a message of its own.
  static Prune ParsePrune(const std::vector<std::string>& args, std::ostream& err);
  // Exactly one scope (--space <space> or --all-spaces), then exactly one action (--dry-run or
  // --force); the scope is checked first.
  static Clear ParseClear(const std::vector<std::string>& args, std::ostream& err);

  // Writes "Error: <message>", the optional "--parallel" example line and the usage; returns 2.
  static int Refuse(std::ostream& err, const std::string& message, bool parallelExample = false);
};

}  // namespace kovra
