/*
 * Reads the arguments the single-file comparisons share and ends a refused comparison. ParseArgs
 * adds its rows to the caller's table, so the command's own options and the shared ones are read
 * in one pass.
 */
#include "cli/DiffSingleFileRun.h"

#include <cstdio>

#include <fmt/format.h>

namespace kovra {

bool DiffSingleFileRun::ParseArgs(const std::vector<std::string>& args, std::string_view command,
                                  CliOptionTable& table, DiffSingleFileArgs& parsed,
                                  std::string& error) {
  std::vector<std::string> positionals;
  // The doubled braces leave a plain {} in the wording: for diff-file it reads "Unknown argument
  // '{}' for diff-file."
  const auto refusal = table.Single({"--space"}, "--space", parsed.SpaceName)
                           .Positionals(positionals)
                           .RestAfter("--")
                           .UnknownWording(fmt::format("Unknown argument '{{}}' for {}.", command))
                           .Parse(args);
  if (refusal) {
    error = "Error: " + refusal->Message;
    return false;
  }
  // "--" is taken only right before the path.
  if (positionals.size() == 4 && positionals[2] == "--") positionals.erase(positionals.begin() + 2);
  // "a b -- p" is down to three entries by now, while "a b c d" still has four and is refused.
  if (positionals.size() != 3) {
    error = fmt::format("Error: {} requires <left-ref> <right-ref> <path>.", command);
    return false;
  }
  parsed.LeftRef = positionals[0];
  parsed.RightRef = positionals[1];
  parsed.Path = positionals[2];
  return true;
}

int DiffSingleFileRun::Refused(const std::string& message, bool fileMissing) {
  return CliFailureReport::Fixed(message + "\n", fileMissing ? CliExitCodeClassifier::kNotFound
                                                              : CliExitCodeClassifier::kFailure);
}

}  // namespace kovra
