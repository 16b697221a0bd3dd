#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// The rules every command applies to its options, so that one command line means one thing: a
// single-value option given twice is refused (the last one silently winning once deleted in the
// wrong space), a blank value is refused (it used to mean "the default" without saying so), and
// a word that starts with "-" but is no option of the command is refused, except by the commands
// whose positionals are whatever the user typed (restore's and extract's selector, note's space
// and selector, fuse's two sides, validate's single-dash words); these then fail to resolve it.
// Each returns the usage error line to print with the command's own "Error: " style, or none.
// Stateless; any thread.
class CliOptionValue {
 public:
  // Stores `value` in `target` unless the option was given before or `value` is blank.
  static std::optional<std::string> Assign(std::optional<std::string>& target,
                                           std::string_view name, const std::string& value);
  // For options whose value the command parses itself: refuses a second occurrence.
  static std::optional<std::string> Once(bool& seen, std::string_view name);
  // A word that looks like an option; the caller has already matched its own options.
  static bool LooksLikeOption(std::string_view word) { return !word.empty() && word[0] == '-'; }
  // A word that looks like a long option ("--" and whatever follows); "-x" and "-" do not.
  static bool LooksLikeLongOption(std::string_view word) { return word.starts_with("--"); }
  // No word looks like an option: every word that is no option of the command is a positional.
  static bool NeverAnOption(std::string_view) { return false; }
};

}  // namespace kovra
