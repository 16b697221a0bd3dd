#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/SnapshotWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::SnapshotWorkspace;
using test::WriteFile;

// A command line that takes a snapshot selector, built around the selector text.
struct SelectorCommand {
  std::string name;
  std::function<std::vector<std::string>(const std::string& selector, int run)> args;
};

std::vector<SelectorCommand> Commands(const fs::path& outputs) {
  const auto output = [outputs](int run) { return (outputs / std::to_string(run)).string(); };
  return {
      {"delete", [](const std::string& s, int) { return std::vector<std::string>{"delete", s}; }},
      {"note show",
       [](const std::string& s, int) { return std::vector<std::string>{"note", s, "show"}; }},
      {"history show",
       [](const std::string& s, int) { return std::vector<std::string>{"history", "show", s}; }},
      {"history resolve",
       [](const std::string& s, int) {
         return std::vector<std::string>{"history", "resolve", s};
       }},
      {"extract",
       [output](const std::string& s, int run) {
         return std::vector<std::string>{"extract", "--output", output(run), s};
       }},
      {"restore", [](const std::string& s, int) { return std::vector<std::string>{"restore", s}; }},
      {"fuse left",
       [](const std::string& s, int) { return std::vector<std::string>{"fuse", s, "@0"}; }},
      {"fuse right",
       [](const std::string& s, int) { return std::vector<std::string>{"fuse", "@0", s}; }},
      {"save --base",
       [](const std::string& s, int) {
         return std::vector<std::string>{"save", "--file", "a.txt", "--base", s};
       }},
      {"diff left",
       [](const std::string& s, int) { return std::vector<std::string>{"diff", s, "@0"}; }},
      {"diff right",
       [](const std::string& s, int) { return std::vector<std::string>{"diff", "@0", s}; }},
      {"diff-text left",
       [](const std::string& s, int) {
         return std::vector<std::string>{"diff-text", s, "@0", "a.txt"};
       }},
  };
}

// Every selector form gives one exit code in every command that takes a selector, as a user
// typing it sees it: the real program in a real repository of three snapshots.
TEST(SnapshotSelectorCommandTest, EachFormHasOneExitCodeInEveryCommand) {
  test::TempDir outputs;
  int run = 0;
  for (const SelectorCommand& command : Commands(outputs.Path())) {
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
      const auto r = w.Kovra(command.args(form.selector, ++run));
      EXPECT_EQ(r.exitCode, form.exitCode)
          << command.name << " '" << form.selector.substr(0, 40) << "'\n"
          << r.out << r.err.substr(0, 2000);
      EXPECT_LT(r.err.size(), 8000u) << command.name;
      EXPECT_EQ(r.err.find("LIKE"), std::string::npos) << r.err.substr(0, 400);
    }
  }
}

}  // namespace
}  // namespace kovra
