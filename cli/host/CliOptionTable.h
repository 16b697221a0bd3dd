#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/CliOptionValue.h"

namespace kovra {

// Why a command line was refused. The command prints `Message` in its own style ("Error: " and
// its usage, most of them); `What` lets it add a line of its own to one kind of refusal.
struct CliOptionRefusal {
  enum class Kind { MissingValue, Repeated, BlankValue, BadValue, Unknown, Extra };
  Kind What = Kind::Unknown;
  // The option's label, or the word that is no option of the command.
  std::string Word;
  // One sentence without a prefix, e.g. "--space requires a value.".
  std::string Message;
};

// The options of one command, declared as rows (names, whether a value follows, how often it may
// appear, where it goes), read by one loop that applies the strict rules of CliOptionValue: a
// value option at the end of the line lacks its value, a single-value option given twice or with
// a blank value is refused, and a word that starts with "-" but is no row is refused as an
// unknown option, unless the command counts such words among its positionals (UnknownOptions).
// The table holds references to the command's own variables, which must outlive `Parse`. Not
// thread-safe; one table per run.
class CliOptionTable {
 public:
  enum class Spelling { Exact, IgnoreCase };
  // Gives the refusal sentence for a value the command cannot use, or none.
  using ValueCheck = std::function<std::optional<std::string>(const std::string& value)>;

  explicit CliOptionTable(Spelling spelling = Spelling::IgnoreCase) : spelling_(spelling) {}

  // A switch without a value: sets `target` to `value` each time it appears.
  CliOptionTable& Flag(std::initializer_list<std::string_view> names, bool& target,
                       bool value = true);
  // A switch without a value that `take` handles, given the word as typed; it may refuse it.
  CliOptionTable& Flag(std::initializer_list<std::string_view> names, ValueCheck take);
  // How a repeated or blank value names the option: by its label, or by the word as typed.
  enum class RefusalName { Label, AsTyped };
  // A value given at most once and not blank (the rules of CliOptionValue::Assign).
  CliOptionTable& Single(std::initializer_list<std::string_view> names, std::string_view label,
                         std::optional<std::string>& target,
                         RefusalName naming = RefusalName::Label);
  // A value given at most once whose text, blank included, the command judges itself; `check`
  // may refuse it.
  CliOptionTable& Once(std::initializer_list<std::string_view> names, std::string_view label,
                       std::optional<std::string>& target, ValueCheck check = nullptr);
  // A value given at most once that `take` checks and stores where the command wants it.
  CliOptionTable& Once(std::initializer_list<std::string_view> names, std::string_view label,
                       ValueCheck take);
  // A value that may be given many times, each appended to `target` once `check` (if any)
  // accepts it; with `blankIsMissing` a blank value is refused as a missing one.
  CliOptionTable& Many(std::initializer_list<std::string_view> names, std::string_view label,
                       std::vector<std::string>& target, bool blankIsMissing,
                       ValueCheck check = nullptr);
  // The last row matches the words `matches` accepts instead of its names; where a word must be
  // recognised by one rule in two places (the activity log hides the text of a message option).
  CliOptionTable& MatchedBy(bool (*matches)(std::string_view word));
  // Words that are no option go to `target` in order; without this, each is refused as unknown.
  // A word beyond the first `most` is refused with `extraWording` ("{}" stands for the word).
  CliOptionTable& Positionals(std::vector<std::string>& target,
                              std::size_t most = static_cast<std::size_t>(-1),
                              std::string_view extraWording = {});
  // From the word `separator` on (it included), every word goes to the positionals unread.
  CliOptionTable& RestAfter(std::string_view separator);
  // Which words that match no row are refused as unknown options; the others go to the
  // positionals. Default: every word that starts with "-" (CliOptionValue::LooksLikeOption). A
  // command whose positionals may look like options (a selector "--x" that is then not found)
  // passes a test that accepts fewer words.
  CliOptionTable& UnknownOptions(bool (*isOption)(std::string_view word));
  // How an unknown word is refused; "{}" stands for the word. Default "Unknown argument '{}'.".
  CliOptionTable& UnknownWording(std::string_view wording);

  // Reads `args` from index `first` on. Stops at the first refusal and gives it. For a value
  // option the order is fixed: a missing value, then a repeat, then a blank value, then the
  // row's check. What a check throws leaves Parse unchanged.
  std::optional<CliOptionRefusal> Parse(const std::vector<std::string>& args,
                                        std::size_t first = 0) const;

 private:
  enum class RowKind { Flag, Single, Once, Many };
  struct Row {
    std::vector<std::string_view> Names;
    std::string Label;
    RowKind Kind = RowKind::Flag;
    bool* FlagTarget = nullptr;
    bool FlagValue = true;
    std::optional<std::string>* ValueTarget = nullptr;
    std::vector<std::string>* ListTarget = nullptr;
    ValueCheck Check;
    bool BlankIsMissing = false;
    RefusalName Naming = RefusalName::Label;
    bool (*Matches)(std::string_view word) = nullptr;
  };

  Row& AddRow(std::initializer_list<std::string_view> names, std::string_view label,
              RowKind kind);
  const Row* Find(std::string_view word) const;
  std::optional<CliOptionRefusal> Take(const Row& row, bool seenBefore, std::string_view typed,
                                       const std::string& value) const;

  Spelling spelling_;
  std::vector<Row> rows_;
  std::vector<std::string>* positionals_ = nullptr;
  std::size_t mostPositionals_ = 0;
  std::string extraWording_;
  std::optional<std::string> separator_;
  bool (*isOption_)(std::string_view word) = &CliOptionValue::LooksLikeOption;
  std::string unknownWording_ = "Unknown argument '{}'.";
};

}  // namespace kovra
