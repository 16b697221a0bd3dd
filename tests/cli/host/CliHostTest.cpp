#include "cli/host/CliHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/host/CliVersion.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

class NamedCommand final : public ICliCommand {
 public:
  NamedCommand(std::string name, std::vector<std::string> aliases = {})
      : name_(std::move(name)), aliases_(std::move(aliases)) {}
  std::string_view Name() const override { return name_; }
  const std::vector<std::string>& Aliases() const override { return aliases_; }
  std::string_view Summary() const override { return summary_; }
  std::string_view Usage() const override { return "Usage:\r\n    kovra x"; }
  int Run(const std::vector<std::string>&, std::stop_token) override { return 0; }

 private:
  std::string name_;
  std::vector<std::string> aliases_;
  // Summary returns a view, so the text must live as long as the command.
  std::string summary_ = name_ + " summary.";
};

CliCommandTable Table(std::vector<NamedCommand> commands) {
  CliCommandTable table;
  for (auto& c : commands) table.push_back(std::make_unique<NamedCommand>(std::move(c)));
  return table;
}

TEST(CliHostTest, GlobalUsageSortsIgnoringCaseAndPadsNames) {
  const auto table = Table({NamedCommand("diff-text"), NamedCommand("diff"),
                            NamedCommand("a_b"), NamedCommand("AZ"), NamedCommand("diff-file"),
                            NamedCommand("averyverylongname", {"v", "vv"})});
  EXPECT_EQ(CliHost::FormatGlobalUsage(table),
            "Kovra CLI(" + CliVersion::Text() +
                ")\n\nUsage:\n  kovra <command> [options]\n  kovra help <command>\n\n"
                "Commands:\n"
                "  averyverylongname averyverylongname summary.  (aliases: v, vv)\n"
                "  AZ         AZ summary.\n"
                "  a_b        a_b summary.\n"
                "  diff       diff summary.\n"
                "  diff-file  diff-file summary.\n"
                "  diff-text  diff-text summary.\n"
                "\nRun 'kovra <command> --help' for command-specific usage.\n");
}

TEST(CliHostTest, ResolvesNamesAndAliasesIgnoringCaseFirstMatchWins) {
  const auto table = Table({NamedCommand("save", {"store"}), NamedCommand("STORE"),
                            NamedCommand("diff"), NamedCommand("diff-file")});
  EXPECT_EQ(CliHost::ResolveCommand(table, "SAVE"), table[0].get());
  EXPECT_EQ(CliHost::ResolveCommand(table, "Store"), table[0].get());
  EXPECT_EQ(CliHost::ResolveCommand(table, "diff-FILE"), table[3].get());
  EXPECT_EQ(CliHost::ResolveCommand(table, "dif"), nullptr);
  EXPECT_EQ(CliHost::ResolveCommand(table, ""), nullptr);
}

TEST(CliHostTest, HelpWordsAndResultWords) {
  for (const char* word : {"-h", "--help", "help"}) EXPECT_TRUE(CliHost::IsHelp(word)) << word;
  for (const char* word : {"-H", "HELP", "--Help", "-help", "h"}) {
    EXPECT_FALSE(CliHost::IsHelp(word)) << word;
  }
  EXPECT_EQ(CliHost::ClassifyActivityResult(0), "success");
  EXPECT_EQ(CliHost::ClassifyActivityResult(130), "canceled");
  EXPECT_EQ(CliHost::ClassifyActivityResult(99), "fatal");
  for (int code : {1, 2, 3, 4, 5, 6, -1}) {
    EXPECT_EQ(CliHost::ClassifyActivityResult(code), "failed") << code;
  }
}

TEST(CliHostTest, CommandHelpIsSummaryEmptyLineAndUsage) {
  const NamedCommand command("note");
  EXPECT_EQ(CliHost::FormatCommandHelp(command), "note summary.\n\nUsage:\r\n    kovra x\n");
}

}  // namespace
}  // namespace kovra
