#include "cli/host/CliOptionTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/host/CliCommandContext.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliFailureReport.h"
#include "cli/host/CliOptionValue.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Kind = CliOptionRefusal::Kind;

// Every kind of row a command declares, read into one record the cases compare as text.
struct TableTarget {
  bool full = false;
  bool cas = true;
  std::optional<std::string> space;
  std::optional<std::string> output;
  std::optional<std::string> parallel;
  std::optional<std::string> left;
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  int limit = 0;
  std::string mode;
  std::vector<std::string> positionals;

  std::string Text() const {
    return fmt::format("full={} cas={} space={} output={} parallel={} left={} files=[{}] "
                       "dirs=[{}] limit={} mode={} pos=[{}]",
                       full, cas, space.value_or("-"), output.value_or("-"),
                       parallel.value_or("-"), left.value_or("-"), fmt::join(files, ","),
                       fmt::join(dirs, ","), limit, mode, fmt::join(positionals, ","));
  }
};

bool IsShortMessageOption(std::string_view word) { return word == "-m" || word == "--message"; }

std::optional<CliOptionRefusal> ParseInto(TableTarget& t, const std::vector<std::string>& args,
                                          CliOptionTable::Spelling spelling,
                                          std::size_t first = 0) {
  return CliOptionTable(spelling)
      .Flag({"--full"}, t.full)
      .Flag({"--no-cas"}, t.cas, false)
      .Single({"--space"}, "--space", t.space)
      .Once({"--output", "-o"}, "--output", t.output)
      .Once({"--parallel"}, "--parallel", t.parallel,
            [](const std::string& value) -> std::optional<std::string> {
              if (value == "0") return "--parallel must be a positive integer.";
              return std::nullopt;
            })
      .Single({"-l", "--l-space"}, "-l/--l-space", t.left, CliOptionTable::RefusalName::AsTyped)
      .Many({"--file"}, "--file", t.files, true)
      .Many({"--dir"}, "--dir", t.dirs, false)
      .Once({"--limit"}, "--limit",
            [&t](const std::string& value) -> std::optional<std::string> {
              if (value.empty() || value[0] == 'x') return "--limit must be an integer.";
              t.limit = std::stoi(value);
              return std::nullopt;
            })
      .Flag({"--append", "--replace"},
            [&t](const std::string& word) -> std::optional<std::string> {
              if (!t.mode.empty()) return "Give only one mode.";
              t.mode = word;
              return std::nullopt;
            })
      .Once({"-m", "--message"}, "-m/--message", t.output)
      .MatchedBy(IsShortMessageOption)
      .Positionals(t.positionals, 2, "Too many arguments: {}")
      .RestAfter("--")
      .UnknownWording("Unknown option '{}'.")
      .Parse(args, first);
}

TEST(CliOptionTableTest, RowsReadTheirValuesAndRefuseByTheStrictRules) {
  using Spelling = CliOptionTable::Spelling;
  const struct Case {
    std::vector<std::string> args;
    Spelling spelling;
    std::optional<Kind> kind;
    std::string word;
    std::string message;
    std::string parsed;  // compared only when the line is accepted
  } cases[] = {
      {{}, Spelling::IgnoreCase, std::nullopt, "", "",
       "full=false cas=true space=- output=- parallel=- left=- files=[] dirs=[] limit=0 mode= "
       "pos=[]"},
      {{"--FULL", "--no-cas", "--full", "@0", "--Space", "dev", "-O", "out", "--file", "a",
        "--file", "b", "--dir", "", "--limit", "7", "--REPLACE"},
       Spelling::IgnoreCase, std::nullopt, "", "",
       "full=true cas=false space=dev output=out parallel=- left=- files=[a,b] dirs=[] limit=7 "
       "mode=--REPLACE pos=[@0]"},
      {{"@1", "@0", "--", "-odd", "--full"}, Spelling::IgnoreCase, std::nullopt, "", "",
       "full=false cas=true space=- output=- parallel=- left=- files=[] dirs=[] limit=0 mode= "
       "pos=[@1,@0,--,-odd,--full]"},
      {{"--space", "--", "@0"}, Spelling::IgnoreCase, std::nullopt, "", "",
       "full=false cas=true space=-- output=- parallel=- left=- files=[] dirs=[] limit=0 mode= "
       "pos=[@0]"},
      {{"--space"}, Spelling::IgnoreCase, Kind::MissingValue, "--space",
       "--space requires a value.", ""},
      {{"--space", "a", "--space", "b"}, Spelling::IgnoreCase, Kind::Repeated, "--space",
       "--space can be specified only once.", ""},
      {{"--space", "  "}, Spelling::IgnoreCase, Kind::BlankValue, "--space",
       "--space requires a non-blank value.", ""},
      {{"--output", " "}, Spelling::IgnoreCase, std::nullopt, "", "",
       "full=false cas=true space=- output=  parallel=- left=- files=[] dirs=[] limit=0 mode= "
       "pos=[]"},
      {{"-o", "a", "--output", "b"}, Spelling::IgnoreCase, Kind::Repeated, "--output",
       "--output can be specified only once.", ""},
      // A repeated value is refused before its text is judged.
      {{"--parallel", "2", "--parallel", "0"}, Spelling::IgnoreCase, Kind::Repeated,
       "--parallel", "--parallel can be specified only once.", ""},
      {{"--parallel", "0"}, Spelling::IgnoreCase, Kind::BadValue, "--parallel",
       "--parallel must be a positive integer.", ""},
      {{"--limit", "x"}, Spelling::IgnoreCase, Kind::BadValue, "--limit",
       "--limit must be an integer.", ""},
      {{"--L-SPACE", "a", "-l", "b"}, Spelling::IgnoreCase, Kind::Repeated, "-l/--l-space",
       "-l can be specified only once.", ""},
      {{"-l", ""}, Spelling::IgnoreCase, Kind::BlankValue, "-l/--l-space",
       "-l requires a non-blank value.", ""},
      {{"--l-space"}, Spelling::IgnoreCase, Kind::MissingValue, "-l/--l-space",
       "-l/--l-space requires a value.", ""},
      {{"--file", " "}, Spelling::IgnoreCase, Kind::MissingValue, "--file",
       "--file requires a value.", ""},
      {{"--dir"}, Spelling::IgnoreCase, Kind::MissingValue, "--dir", "--dir requires a value.",
       ""},
      {{"--append", "--append"}, Spelling::IgnoreCase, Kind::BadValue, "--append",
       "Give only one mode.", ""},
      // The message rule of MatchedBy wins over the table's spelling.
      {{"-M", "text"}, Spelling::IgnoreCase, Kind::Unknown, "-M", "Unknown option '-M'.", ""},
      {{"--message", "a", "-m", "b"}, Spelling::IgnoreCase, Kind::Repeated, "-m/--message",
       "-m/--message can be specified only once.", ""},
      {{"--FULL"}, Spelling::Exact, Kind::Unknown, "--FULL", "Unknown option '--FULL'.", ""},
      {{"-"}, Spelling::IgnoreCase, Kind::Unknown, "-", "Unknown option '-'.", ""},
      {{"a", "b", "c"}, Spelling::IgnoreCase, Kind::Extra, "c", "Too many arguments: c", ""},
      // The first refusal ends the parse: nothing after it is read.
      {{"--bogus", "--space"}, Spelling::IgnoreCase, Kind::Unknown, "--bogus",
       "Unknown option '--bogus'.", ""},
  };
  for (const Case& c : cases) {
    TableTarget target;
    const auto refusal = ParseInto(target, c.args, c.spelling);
    const std::string line = fmt::format("[{}]", fmt::join(c.args, " "));
    if (!c.kind) {
      EXPECT_FALSE(refusal) << line << ": " << refusal->Message;
      EXPECT_EQ(target.Text(), c.parsed) << line;
      continue;
    }
    ASSERT_TRUE(refusal) << line << ": " << target.Text();
    EXPECT_EQ(refusal->What, *c.kind) << line;
    EXPECT_EQ(refusal->Word, c.word) << line;
    EXPECT_EQ(refusal->Message, c.message) << line;
  }
}

TEST(CliOptionTableTest, ParsingStartsAtTheFirstIndexAndTheDefaultWordingNamesTheWord) {
  TableTarget target;
  EXPECT_FALSE(ParseInto(target, {"--bogus", "@0", "--full"}, CliOptionTable::Spelling::Exact, 1));
  EXPECT_TRUE(target.full);
  EXPECT_EQ(target.positionals, std::vector<std::string>{"@0"});

  bool flag = false;
  const auto refusal = CliOptionTable().Flag({"--x"}, flag).Parse({"word"});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->What, Kind::Unknown);
  EXPECT_EQ(refusal->Message, "Unknown argument 'word'.");
}

// Which unmatched words are unknown options is the command's choice; the rest are positionals,
// counted against the most it takes, and the rows still match first.
TEST(CliOptionTableTest, UnknownOptionsDecidesWhichUnmatchedWordsArePositionals) {
  const struct {
    bool (*isOption)(std::string_view);
    std::vector<std::string> args;
    std::optional<Kind> kind;
    std::string word;
    std::vector<std::string> positionals;
  } cases[] = {
      {&CliOptionValue::NeverAnOption, {"--Space", "x"}, Kind::Extra, "x", {"--Space"}},
      {&CliOptionValue::NeverAnOption, {"--bogus"}, std::nullopt, "", {"--bogus"}},
      {&CliOptionValue::NeverAnOption, {"--space", "-v", "-"}, std::nullopt, "", {"-"}},
      {&CliOptionValue::LooksLikeLongOption, {"-x"}, std::nullopt, "", {"-x"}},
      {&CliOptionValue::LooksLikeLongOption, {"-"}, std::nullopt, "", {"-"}},
      {&CliOptionValue::LooksLikeLongOption, {"--"}, Kind::Unknown, "--", {}},
      {&CliOptionValue::LooksLikeLongOption, {"@0", "-x"}, Kind::Extra, "-x", {"@0"}},
      {&CliOptionValue::LooksLikeOption, {"-x"}, Kind::Unknown, "-x", {}},
  };
  for (const auto& c : cases) {
    std::optional<std::string> space;
    std::vector<std::string> positionals;
    const auto refusal = CliOptionTable(CliOptionTable::Spelling::Exact)
                             .Single({"--space"}, "--space", space)
                             .Positionals(positionals, 1, "Too many: {}")
                             .UnknownOptions(c.isOption)
                             .Parse(c.args);
    const std::string line = fmt::format("[{}]", fmt::join(c.args, " "));
    EXPECT_EQ(refusal ? std::optional(refusal->What) : std::nullopt, c.kind) << line;
    if (refusal) {
      EXPECT_EQ(refusal->Word, c.word) << line;
    }
    EXPECT_EQ(positionals, c.positionals) << line;
  }
}

// Every wording of a missing manifest.db must stay a "not found" to the classifier: the short
// one reaches it thrown, and scripts read 4 for all of them.
TEST(CliOptionTableTest, EveryMissingManifestWordingIsNotFound) {
  const std::string path = "/w/.kovra/store/manifests/manifest.db";
  const struct {
    CliManifestWording wording;
    std::string text;
  } cases[] = {
      {CliManifestWording::Short, "manifest.db not found: " + path},
      {CliManifestWording::Extract,
       "Error: manifest.db not found.\n       Expected: " + path +
           "\n       This workspace may not contain any compact snapshots yet.\n"},
      {CliManifestWording::Fuse, "Error: manifest.db not found: " + path +
                                     "\n       Run a save command that writes manifest.db "
                                     "first.\n"},
      {CliManifestWording::Validate,
       "Error: Manifest DB not found in this workspace.\n       Expected at: " + path + "\n"},
      {CliManifestWording::Check, "Error: ManifestDB not found in this workspace.\n"
                                  "       Expected at: " +
                                      path + "\n       Please run 'kovra save' first.\n"},
  };
  for (const auto& c : cases) {
    const std::string text = CliCommandContext::MissingManifestText(c.wording, path);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(CliExitCodeClassifier::FromMessage(text, CliExitCodeClassifier::kFailure),
              CliExitCodeClassifier::kNotFound)
        << text;
  }
}

TEST(CliOptionTableTest, TheFailureReportWritesTheLinesUnchangedAndClassifies) {
  const struct {
    std::string text;
    std::string message;
    int defaultCode;
    int code;
  } cases[] = {
      {"Error: x\n", "The snapshot was not found.", 1, 4},
      {"\nError: y\n", "Path escapes workspace: ../a", 1, 5},
      {"Error: z\n       second line\n", "Disk is full.", 1, 1},
      {"", "Disk is full.", 6, 6},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const int code = CliFailureReport::Classified(c.text, IoError(c.message), c.defaultCode);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    EXPECT_EQ(code, c.code) << c.message;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(CliFailureReport::Canceled("Canceled.\n"), CliExitCodeClassifier::kCanceled);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Canceled.\n");
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
