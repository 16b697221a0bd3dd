#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/SnapshotWorkspace.h"

// Every command's answer to the four ways a command line goes wrong: a word that is no option
// of it, an option given twice, an option without its value, and one positional too many. Each
// row is what the command's own rules say; where those rules take an unknown word as a selector,
// a space or a path, the word is looked up and not found. The real program runs each line in a
// workspace with two snapshots of "main" and an empty space "dev"; none of them changes the
// history or leaves an output folder behind.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

enum class Fault { UnknownWord, Repeated, MissingValue, ExtraPositional };

struct Row {
  Fault fault;
  std::vector<std::string> args;
  int exitCode;
  std::string errStart;  // standard error starts with this
  std::string outStart;  // standard output starts with this
};

struct CommandRules {
  const char* command;
  std::vector<Row> rows;
};

std::ostream& operator<<(std::ostream& out, const CommandRules& rules) {
  return out << rules.command;
}

constexpr Fault kUnknown = Fault::UnknownWord;
constexpr Fault kRepeated = Fault::Repeated;
constexpr Fault kMissing = Fault::MissingValue;
constexpr Fault kExtra = Fault::ExtraPositional;

const std::vector<CommandRules>& Table() {
  static const std::vector<CommandRules> table = {
      {"init",
       {{kUnknown, {"init", "--bogus"}, 2, "Error: init does not take any arguments.\n", ""},
        {kExtra, {"init", "extra"}, 2, "Error: init does not take any arguments.\n", ""}}},
      {"version",
       {{kUnknown, {"version", "--bogus"}, 2, "unknown option: --bogus\n", "Use:\n"},
        {kRepeated, {"version", "--json", "--JSON"}, 2, "unknown option: --json --JSON\n", "Use:\n"},
        {kExtra, {"version", "x"}, 2, "unknown option: x\n", "Use:\n"}}},
      {"save",
       {{kUnknown, {"save", "--bogus"}, 2, "Error: Unknown argument '--bogus'.\nUsage:\n", ""},
        {kRepeated, {"save", "--space", "main", "--space", "dev"}, 2,
         "Error: --space can be specified only once.\nUsage:\n", ""},
        {kMissing, {"save", "--space"}, 2, "Error: --space requires a value.\nUsage:\n", ""},
        {kExtra, {"save", "extra"}, 2, "Error: Unknown argument 'extra'.\nUsage:\n", ""}}},
      {"extract",
       {{kUnknown, {"extract", "--output", "o1", "--verbose", "@0"}, 4,
         "\nError: Snapshot '--verbose' not found in space 'main'.\n", ""},
        {kRepeated, {"extract", "--output", "o2", "--output", "o3", "@0"}, 2,
         "Error: --output can be specified only once.\nUsage:\n", ""},
        {kMissing, {"extract", "@0", "--output"}, 2, "Error: --output requires a value.\nUsage:\n",
         ""},
        {kExtra, {"extract", "-o", "o4", "@0", "a.txt", "--file", "b.txt"}, 2,
         "Error: Do not mix positional <path>... with --file/--dir.\n"
         "       Use only --file/--dir for selected extract.\nUsage:\n",
         ""}}},
      {"validate",
       {{kUnknown, {"validate", "--bogus", "@0"}, 2, "Error: Unknown option '--bogus'.\nUsage:\n", ""},
        {kUnknown, {"validate", "-x"}, 4, "Error: Snapshot '-x' not found in space 'main'.\n", ""},
        {kRepeated, {"validate", "--space", "main", "--space", "main", "@0"}, 2,
         "Error: --space can be specified only once.\nUsage:\n", ""},
        {kMissing, {"validate", "@0", "--space"}, 2, "Error: --space requires a value.\nUsage:\n", ""},
        {kExtra, {"validate", "@0", "-x"}, 2, "Error: Too many arguments.\nUsage:\n", ""}}},
      {"verify",
       {{kUnknown, {"verify", "-x", "@0"}, 2, "Error: Unknown option '-x'.\nUsage:\n", ""},
        {kRepeated, {"verify", "--space", "main", "--space", "main", "@0"}, 2,
         "Error: --space can be specified only once.\nUsage:\n", ""},
        {kMissing, {"verify", "@0", "--space"}, 2, "Error: --space requires a value.\nUsage:\n", ""},
        {kExtra, {"verify", "@0", "@1"}, 2, "Error: Too many arguments.\nUsage:\n", ""}}},
      {"delete",
       {{kUnknown, {"delete", "--bogus", "@0"}, 2, "Error: Unknown argument '--bogus'.\nUsage:\r\n", ""},
        {kRepeated, {"delete", "@0", "--space", "main", "--space", "main"}, 2,
         "Error: --space can be specified only once.\nUsage:\r\n", ""},
        {kRepeated, {"delete", "--keep", "1", "--keep", "2"}, 2,
         "Error: --keep can be specified only once.\nUsage:\r\n", ""},
        {kMissing, {"delete", "@0", "--space"}, 2, "Error: --space requires a value.\nUsage:\r\n", ""},
        {kExtra, {"delete", "@0", "@1"}, 2,
         "Error: Too many arguments. Expected only <selector>.\nUsage:\r\n", ""}}},
      {"space",
       {{kUnknown, {"space", "create", "-x"}, 2, "unknown option: -x\n", ""},
        {kMissing, {"space", "create"}, 2, "space name is required.\n",
         "Use:\nkovra space create <name>\n"},
        {kExtra, {"space", "list", "extra"}, 2, "too many arguments.\n", "Use:\n"}}},
      {"gc",
       {{kUnknown, {"gc", "--bogus"}, 2, "Error: Unknown argument '--bogus'.\nUsage:\n", ""},
        {kRepeated, {"gc", "--parallel", "1", "--parallel", "2"}, 2,
         "Error: --parallel can be specified only once.\nUsage:\n", ""},
        {kMissing, {"gc", "--parallel"}, 2, "Error: --parallel requires a value.\nUsage:\n", ""},
        {kExtra, {"gc", "extra"}, 2, "Error: Unknown argument 'extra'.\nUsage:\n", ""}}},
      {"history",
       {{kUnknown, {"history", "list", "--bogus"}, 1, "unknown option: --bogus\nUnknown option.\n",
         ""},
        {kUnknown, {"history", "show", "-x"}, 2, "unknown option: -x\n", ""},
        {kRepeated, {"history", "list", "--space", "main", "--space", "dev"}, 2,
         "--space can be specified only once.\n", ""},
        {kMissing, {"history", "list", "--limit"}, 1, "Missing value for --limit.\n", ""},
        {kExtra, {"history", "show", "@0", "extra"}, 1, "too many arguments: extra\n", ""}}},
      {"config",
       {{kUnknown, {"config", "set", "--bogus", "1"}, 2, "unknown option: --bogus\n", "Use:\n"},
        {kRepeated, {"config", "set", "--zstd", "3", "--zstd", "4"}, 0, "", ""},
        {kMissing, {"config", "set", "--parallel"}, 2, "Error: --parallel requires a value.\n", ""},
        {kExtra, {"config", "show", "extra"}, 2, "too many arguments.\n",
         "Use:\nkovra config show\n"}}},
      {"note",
       {{kUnknown, {"note", "--bogus"}, 4, "Error: No snapshots directory for space '--bogus'.\n",
         ""},
        {kUnknown, {"note", "-x", "show"}, 4, "Error: No snapshot id matches selector '-x'.\n", ""},
        {kMissing, {"note", "@0", "append"}, 2, "Error: append requires <text>.\nUsage:\r\n", ""},
        {kExtra, {"note", "@0", "show", "extra"}, 0, "", "\n"}}},
      {"diff",
       {{kUnknown, {"diff", "@1", "@0", "-x"}, 2, "Error: Unknown argument '-x'.\nUsage:\n", ""},
        {kRepeated, {"diff", "@1", "@0", "--limit", "1", "--limit", "2"}, 2,
         "Error: --limit can be specified only once.\nUsage:\n", ""},
        {kMissing, {"diff", "@1", "@0", "--limit"}, 2, "Error: --limit requires a value.\nUsage:\n",
         ""},
        {kExtra, {"diff", "main", "@1", "@0", "extra"}, 2,
         "Error: diff requires <left> <right>, optionally with <space>.\nUsage:\n", ""}}},
      {"diff-file",
       {{kUnknown, {"diff-file", "@1", "@0", "-odd"}, 2,
         "Error: Unknown argument '-odd' for diff-file.\nUsage:\n", ""},
        {kRepeated, {"diff-file", "@1", "@0", "a.txt", "--space", "main", "--space", "main"}, 2,
         "Error: --space can be specified only once.\nUsage:\n", ""},
        {kMissing, {"diff-file", "@1", "@0", "a.txt", "--space"}, 2,
         "Error: --space requires a value.\nUsage:\n", ""},
        {kExtra, {"diff-file", "@1", "@0", "a.txt", "extra"}, 2,
         "Error: diff-file requires <left-ref> <right-ref> <path>.\nUsage:\n", ""}}},
      {"diff-text",
       {{kUnknown, {"diff-text", "@1", "@0", "a.txt", "-x"}, 2,
         "Error: Unknown argument '-x' for diff-text.\nUsage:\n", ""},
        {kRepeated, {"diff-text", "@1", "@0", "a.txt", "--context", "1", "--context", "2"}, 2,
         "Error: --context can be specified only once.\nUsage:\n", ""},
        {kMissing, {"diff-text", "@1", "@0", "a.txt", "--context"}, 2,
         "Error: --context requires a value.\nUsage:\n", ""},
        {kExtra, {"diff-text", "@1", "@0", "a.txt", "extra"}, 2,
         "Error: diff-text requires <left-ref> <right-ref> <path>.\nUsage:\n", ""}}},
      {"fuse",
       {{kUnknown, {"fuse", "@0", "@1", "--bogus"}, 2, "Error: Unknown argument '--bogus'.\nUsage:\n",
         ""},
        {kUnknown, {"fuse", "--space", "dev"}, 4, "Error: Snapshot '--space' not found in space 'main'.\n",
         ""},
        {kRepeated, {"fuse", "@0", "@1", "-o", "main", "-o", "dev"}, 2,
         "Error: -o can be specified only once.\nUsage:\n", ""},
        {kMissing, {"fuse", "@0", "@1", "-o"}, 2, "Error: -o/--o-space requires a value.\nUsage:\n",
         ""},
        {kExtra, {"fuse", "@0", "@1", "extra"}, 2, "Error: Unknown argument 'extra'.\nUsage:\n", ""}}},
      {"repair",
       {{kUnknown, {"repair", "estimate", "-x", "@0"}, 2, "Error: Unknown option '-x'.\nUsage:\n", ""},
        {kUnknown, {"repair", "status", "extra"}, 2, "Error: Unknown argument 'extra'.\nUsage:\n", ""},
        {kRepeated, {"repair", "verify", "@0", "--space", "main", "--space", "main"}, 2,
         "Error: --space can be specified only once.\nUsage:\n", ""},
        {kMissing, {"repair", "run", "@0", "--space"}, 2, "Error: --space requires a value.\nUsage:\n",
         ""},
        {kExtra, {"repair", "verify", "@0", "@1"}, 2, "Error: Too many arguments.\nUsage:\n", ""}}},
      {"restore",
       {{kUnknown, {"restore", "@0", "--Space", "main"}, 2,
         "Error: Unknown extra argument: --Space\n\nUsage:\r\n", ""},
        {kUnknown, {"restore", "--bogus", "@0"}, 2, "Error: Unknown extra argument: @0\n\nUsage:\r\n",
         ""},
        {kUnknown, {"restore", "--Space"}, 4, "\nError: Snapshot '--Space' not found in space 'main'.\n",
         ""},
        {kRepeated, {"restore", "@0", "--space", "main", "--space", "main"}, 2,
         "Error: --space can be specified only once.\n\nUsage:\r\n", ""},
        {kMissing, {"restore", "@0", "--space"}, 2, "Error: --space requires a value.\n\nUsage:\r\n",
         ""},
        {kExtra, {"restore", "@0", "@1"}, 2, "Error: Unknown extra argument: @1\n\nUsage:\r\n", ""}}},
      {"activity",
       {{kUnknown, {"activity", "list", "--bogus"}, 2, "unknown option: --bogus\n", ""},
        {kUnknown, {"activity", "status", "extra"}, 2, "unknown option: extra\n", "Use:\n"},
        {kRepeated, {"activity", "list", "--limit", "1", "--limit", "2"}, 0, "", ""},
        {kMissing, {"activity", "list", "--limit"}, 2, "Error: --limit requires a value.\n", ""},
        {kExtra, {"activity", "show", "@0", "@1"}, 2,
         "Error: activity show requires exactly one selector.\nUse:\n", ""}}},
  };
  return table;
}

class OptionRuleTableTest : public ::testing::TestWithParam<CommandRules> {};

TEST_P(OptionRuleTableTest, EachWayALineGoesWrongGetsTheCommandsOwnAnswer) {
  test::SnapshotWorkspace w;
  test::WriteFile(w / "a.txt", "one\n");
  w.Save();
  test::WriteFile(w / "b.txt", "two\n");
  w.Save();
  ASSERT_EQ(w.Kovra({"space", "create", "dev"}).exitCode, 0);
  const std::string before = w.Sql("SELECT group_concat(snapshot_id) FROM snapshots;");

  for (const Row& row : GetParam().rows) {
    const auto r = w.Kovra(row.args);
    const std::string line = ::testing::PrintToString(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << line << "\n" << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with(row.errStart)) << line << "\n" << r.err;
    EXPECT_TRUE(r.out.starts_with(row.outStart)) << line << "\n" << r.out;
    EXPECT_EQ(r.err.find("kovra::"), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_EQ(w.Sql("SELECT group_concat(snapshot_id) FROM snapshots;"), before);
  for (const char* folder : {"o1", "o2", "o3", "o4"}) EXPECT_FALSE(fs::exists(w / folder)) << folder;
}

INSTANTIATE_TEST_SUITE_P(Commands, OptionRuleTableTest, ::testing::ValuesIn(Table()),
                         [](const auto& info) {
                           std::string name = info.param.command;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
