#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/SnapshotWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::SnapshotWorkspace;
using test::WriteFile;

// A command line that takes a snapshot selector, built around the selector text; `output` is a
// fresh folder for a command that writes one.
struct SelectorCommand {
  const char* name;
  std::function<std::vector<std::string>(const std::string& selector, const std::string& output)>
      args;
};

// The case's name in the test's listing.
void PrintTo(const SelectorCommand& command, std::ostream* out) { *out << command.name; }

using Args = std::vector<std::string>;

const SelectorCommand kCommands[] = {
    {"Delete", [](const std::string& s, const std::string&) { return Args{"delete", s}; }},
    {"NoteShow", [](const std::string& s, const std::string&) { return Args{"note", s, "show"}; }},
    {"HistoryShow",
     [](const std::string& s, const std::string&) { return Args{"history", "show", s}; }},
    {"HistoryResolve",
     [](const std::string& s, const std::string&) { return Args{"history", "resolve", s}; }},
    {"Extract",
     [](const std::string& s, const std::string& output) {
       return Args{"extract", "--output", output, s};
     }},
    {"Restore", [](const std::string& s, const std::string&) { return Args{"restore", s}; }},
    {"FuseLeft", [](const std::string& s, const std::string&) { return Args{"fuse", s, "@0"}; }},
    {"FuseRight", [](const std::string& s, const std::string&) { return Args{"fuse", "@0", s}; }},
    {"SaveBase",
     [](const std::string& s, const std::string&) {
       return Args{"save", "--file", "a.txt", "--base", s};
     }},
    {"DiffLeft", [](const std::string& s, const std::string&) { return Args{"diff", s, "@0"}; }},
    {"DiffRight", [](const std::string& s, const std::string&) { return Args{"diff", "@0", s}; }},
    {"DiffTextLeft",
     [](const std::string& s, const std::string&) {
       return Args{"diff-text", s, "@0", "a.txt"};
     }},
};

// One command per case, so the commands run side by side.
class SnapshotSelectorCommandTest : public ::testing::TestWithParam<SelectorCommand> {};

// Every selector form gives one exit code in every command that takes a selector, as a user
// typing it sees it: the real program in a real repository of three snapshots.
TEST_P(SnapshotSelectorCommandTest, EachFormHasOneExitCode) {
  const SelectorCommand& command = GetParam();
  test::TempDir outputs;
  int run = 0;
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "one");
  const std::string oldest = w.Save();
  WriteFile(w / "a.txt", "two");
  const std::string middle = w.Save();
  WriteFile(w / "a.txt", "three");
  w.Save();
  ASSERT_EQ(oldest.substr(0, 8), middle.substr(0, 8));  // saved on one day

  const struct {
    std::string selector;
    int exitCode;
  } forms[] = {
      {"", 2},
      {"''", 2},
      {"@-1", 1},
      {"@x", 1},
      {"@99", 4},
      {oldest.substr(0, 8), 1},  // a prefix of every snapshot
      {"%", 4},
      {std::string(120000, '2'), 2},
      // The forms that name a snapshot come last: delete removes what they name.
      {oldest, 0},
      {middle.substr(0, 24), 0},
  };
  for (const auto& form : forms) {
    const auto r = w.Kovra(command.args(form.selector, (outputs / std::to_string(++run)).string()));
    EXPECT_EQ(r.exitCode, form.exitCode)
        << command.name << " '" << form.selector.substr(0, 40) << "'\n"
        << r.out << r.err.substr(0, 2000);
    EXPECT_LT(r.err.size(), 8000u) << command.name;
    EXPECT_EQ(r.err.find("LIKE"), std::string::npos) << r.err.substr(0, 400);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, SnapshotSelectorCommandTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kovra
