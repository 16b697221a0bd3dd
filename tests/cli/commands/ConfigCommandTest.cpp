#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/commands/ConfigCommand.h"
#include "core/common/KovraConfig.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

// `kovra config` run as the real program in a temporary workspace.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kTemplate = "{\r\n  \"defaultParallelism\": 8,\r\n  \"zstdLevel\": 4\r\n}";
const std::string kNotWorkspace =
    "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' first.\n";

class ConfigCommandTest : public ::testing::Test {
 protected:
  ConfigCommandTest() { fs::create_directories(Root()); }
  fs::path Root() const { return workspace_ / ".kovra"; }
  fs::path ConfigPath() const { return Root() / "config.json"; }
  ProcessResult Config(std::vector<std::string> args) const {
    args.insert(args.begin(), "config");
    ProcessOptions options;
    options.workingDirectory = workspace_.Path();
    return RunKovra(args, options);
  }
  // Everything in R except the lock file: a write must leave no temporary file behind.
  std::set<std::string> RootEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Root())) {
      const std::string name = entry.path().filename().string();
      if (name != ".lock") names.insert(name);
    }
    return names;
  }
  std::string Usage() const { return std::string(ConfigCommand().Usage()); }

  TempDir workspace_;
};

TEST_F(ConfigCommandTest, NoArgumentsPrintsTheHelpAlsoOutsideAWorkspace) {
  TempDir elsewhere;
  ProcessOptions options;
  options.workingDirectory = elsewhere.Path();
  const auto result = RunKovra({"config"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Show/Init/Set/Validate .kovra/config.json.\nUse:\n" + Usage() + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Usage().substr(Usage().size() - 6), "\r\n    ");
  EXPECT_NE(Usage().find("by snapshots, \r\n"), std::string::npos);
  EXPECT_NE(Usage().find("frequently. \r\n"), std::string::npos);

  const auto show = RunKovra({"config", "show"}, options);
  EXPECT_EQ(show.exitCode, 4);
  EXPECT_EQ(show.err, kNotWorkspace);
}

TEST_F(ConfigCommandTest, InitWritesTheTemplateOverAnyFile) {
  WriteFile(ConfigPath(), R"({"defaultParallelism": 3, "zstdLevel": 9})");
  const auto result = Config({"init"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "wrote config.json from template.\nPath: " + ConfigPath().string() + "\n");
  EXPECT_EQ(ReadFile(ConfigPath()), kTemplate);
  EXPECT_EQ(kTemplate.size(), 50u);
  EXPECT_EQ(RootEntries(), std::set<std::string>{"config.json"});
}

TEST_F(ConfigCommandTest, SetWritesTheSerialisedFormKeepingTheOtherValue) {
  WriteFile(ConfigPath(), kTemplate);
  auto result = Config({"set", "--parallel", "4"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "updated config.\nPath: " + ConfigPath().string() + "\n");
  EXPECT_EQ(ReadFile(ConfigPath()), "{\n  \"defaultParallelism\": 4,\n  \"zstdLevel\": 4\n}");

  result = Config({"set", "--PARALLEL", "2", "--parallel", " +6 ", "--Zstd", "22"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(ConfigPath()), "{\n  \"defaultParallelism\": 6,\n  \"zstdLevel\": 22\n}");
  EXPECT_EQ(RootEntries(), std::set<std::string>{"config.json"});
}

// A config write killed before its rename leaves its temporary file: the next command removes it,
// and every other temporary file of kovra's there, but nothing that only looks like one.
TEST_F(ConfigCommandTest, AWriteRemovesTheTemporaryFileOfAKilledOne) {
  WriteFile(ConfigPath(), kTemplate);
  const std::string hex = "0123456789abcdef0123456789abcdef";
  WriteFile(Root() / (".config.json." + hex + ".tmp"), "{\"defaultParallelism\": 2");
  WriteFile(Root() / (".config.json." + hex.substr(1) + ".tmp"), "not ours");
  WriteFile(Root() / (".note.md." + hex + ".tmp"), "a killed note edit's");
  const auto result = Config({"set", "--parallel", "3"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(RootEntries(),
            (std::set<std::string>{"config.json", ".config.json." + hex.substr(1) + ".tmp"}));
}

TEST_F(ConfigCommandTest, SetOnAMissingFileWritesNullForTheValueNotGiven) {
  const auto result = Config({"set", "--zstd", "1"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(ConfigPath()), "{\n  \"defaultParallelism\": null,\n  \"zstdLevel\": 1\n}");
}

TEST_F(ConfigCommandTest, BadOptionsExitTwoAndLeaveTheFileUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string out;
  };
  const std::string setUsage = "Use:\nkovra config set [--parallel <N>] [--zstd <1-22>]\n";
  const std::vector<Case> cases = {
      {{"set"}, "at least one option is required.\n", setUsage},
      {{"set", "--zstd", "0"}, "Error: --zstd must be in [1, 22].\n", ""},
      {{"set", "--zstd", "23"}, "Error: --zstd must be in [1, 22].\n", ""},
      {{"set", "--parallel", "0"}, "Error: --parallel must be a positive integer.\n", ""},
      {{"set", "--parallel", "x"}, "Error: --parallel must be a positive integer.\n", ""},
      {{"set", "--parallel", "99999999999"}, "Error: --parallel must be a positive integer.\n", ""},
      {{"set", "--zstd", "3", "--parallel"}, "Error: --parallel requires a value.\n", ""},
      {{"set", "--zstd"}, "Error: --zstd requires a value.\n", ""},
      {{"set", "--level", "3"}, "unknown option: --level\n", "Use:\n" + Usage() + "\n"},
      {{"Show"}, "unknown subcommand: Show\n", "Use:\n" + Usage() + "\n"},
      {{"show", "extra"}, "too many arguments.\n", "Use:\nkovra config show\n"},
      {{"path", "extra"}, "too many arguments.\n", "Use:\nkovra config path\n"},
  };
  WriteFile(ConfigPath(), kTemplate);
  for (const Case& c : cases) {
    const auto result = Config(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_EQ(result.out, c.out) << c.args.back();
    EXPECT_EQ(ReadFile(ConfigPath()), kTemplate) << c.args.back();
  }
}

TEST_F(ConfigCommandTest, SetRefusesAStoredFileItCannotReadAndKeepsIt) {
  const std::string broken = "{ \"defaultParallelism\": 3, ";
  WriteFile(ConfigPath(), broken);
  auto result = Config({"set", "--parallel", "4"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Cannot update the config file '" + ConfigPath().string()), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("kovra config init"), std::string::npos);
  EXPECT_EQ(ReadFile(ConfigPath()), broken);

  // A stored value out of range fails the whole update with the validation message.
  WriteFile(ConfigPath(), R"({"defaultParallelism": 2, "zstdLevel": 0})");
  result = Config({"set", "--parallel", "4"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "zstdLevel must be in [1, 22]. (Parameter 'ZstdLevel')\n");
  EXPECT_EQ(ReadFile(ConfigPath()), R"({"defaultParallelism": 2, "zstdLevel": 0})");
  EXPECT_EQ(RootEntries(), std::set<std::string>{"config.json"});
}

TEST_F(ConfigCommandTest, ValidateReportsMissingValidAndInvalidFiles) {
  const std::string head = "Path   : " + ConfigPath().string() + "\n";
  auto result = Config({"validate"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            head + "Status : missing\nResult : OK. Built-in defaults will be used.\n");

  WriteFile(ConfigPath(), "// settings\n{\"zstdLevel\": 5,}\n");
  result = Config({"validate"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, head + "Status : valid\nResult : OK\n");

  WriteFile(ConfigPath(), "[1, 2]");
  result = Config({"validate"});
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_EQ(result.out, head + "Status : invalid\nError  : Config JSON must be an object.\n");

  WriteFile(ConfigPath(), "{ nope");
  result = Config({"validate"});
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_NE(result.out.find("Error  : JSON parse error: "), std::string::npos) << result.out;
}

TEST_F(ConfigCommandTest, ShowPrintsDiagnosticsAndEffectiveValues) {
  const std::string effectiveParallel =
      std::to_string(KovraConfig::BuiltInDefaultParallelism(workspace_.Str()));
  auto result = Config({"show"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Path                : " + ConfigPath().string() +
                            "\nExists              : False"
                            "\nStatus              : missing"
                            "\ndefaultParallelism  : (unset)"
                            "\nzstdLevel           : (unset)"
                            "\nEffectiveParallel   : " + effectiveParallel +
                            "\nEffectiveZstdLevel  : 4\n");

  WriteFile(ConfigPath(), "[]");
  result = Config({"show"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Exists              : True\nStatus              : invalid\n"
                            "Error               : Config JSON must be an object.\n"
                            "defaultParallelism  : (unset)\n"),
            std::string::npos)
      << result.out;

  WriteFile(ConfigPath(), R"({"defaultParallelism": 1, "zstdLevel": 30})");
  result = Config({"show"});
  EXPECT_NE(result.out.find("defaultParallelism  : 1\nzstdLevel           : 30\n"
                            "EffectiveParallel   : 1\nEffectiveZstdLevel  : 22\n"),
            std::string::npos)
      << result.out;
}

TEST_F(ConfigCommandTest, PathPrintsTheFilePathWithoutNeedingTheFile) {
  const auto result = Config({"path"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, ConfigPath().string() + "\n");
  EXPECT_FALSE(fs::exists(ConfigPath()));
}

}  // namespace
}  // namespace kovra::test
