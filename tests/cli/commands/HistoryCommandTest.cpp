#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands/HistoryCommand.h"
#include "support/ChildProcess.h"
#include "support/RepoFixture.h"
#include "support/TempDir.h"

// `kovra history` run as the real program on repositories made through the lower layers.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// 2025-01-02 03:04:05.678 UTC and the seconds after it.
constexpr std::int64_t kBaseMs = 1735787045678;

class HistoryCommandTest : public ::testing::Test {
 protected:
  HistoryCommandTest() : repo_(workspace_.Path()) {
    for (int i = 0; i < 5; ++i) {
      ids_.insert(ids_.begin(), RepoFixture::IdAt(kBaseMs - (4 - i) * 1000LL * 86400 * 400));
      repo_.AddSnapshot({.space = "main", .id = ids_.front(), .fileCount = 1234567 + i});
    }
  }
  ProcessResult History(std::vector<std::string> args) const {
    args.insert(args.begin(), "history");
    ProcessOptions options;
    options.workingDirectory = workspace_.Path();
    return RunKovra(args, options);
  }
  std::string Usage() const { return std::string(HistoryCommand().Usage()); }

  TempDir workspace_;
  RepoFixture repo_;
  std::vector<std::string> ids_;  // main, newest first; ids_[0] is in 2025, the rest earlier
};

TEST_F(HistoryCommandTest, ListPrintsOneLinePerSnapshotNewestFirst) {
  const auto result = History({});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto lines = result.out;
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
            "@0   " + ids_[0] + "  logical    1,234,571 files     2.0 KiB  2025-01-02 03:04:05 UTC\n");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5);
  EXPECT_EQ(History({"list", "--space", "work", "--space", "main"}).exitCode, 2);
  EXPECT_EQ(History({"list", "--limit", " 2 "}).out,
            lines.substr(0, lines.find('\n', lines.find('\n') + 1) + 1));
}

TEST_F(HistoryCommandTest, JsonListIsOneCompactDocument) {
  const auto result = History({"--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.back(), '\n');
  const Json json = Json::parse(result.out);
  EXPECT_EQ(json["space"], "main");
  ASSERT_EQ(json["items"].size(), 5u);
  const Json& first = json["items"][0];
  EXPECT_NE(result.out.find("{\"index\":0,\"snapshotId\":\"" + ids_[0] +
                            "\",\"createdUtc\":\"2025-01-02T03:04:05.6780000+00:00\",\"mode\":"
                            "\"logical\",\"version\":\"cas:1\",\"rootPath\":\""),
            std::string::npos)
      << result.out;
  EXPECT_EQ(first["rootPath"], repo_.SnapshotPath("main", ids_[0]).string());
  EXPECT_EQ(first["manifestPath"], repo_.DbPath());
  EXPECT_EQ(first["files"], 1234571);
  EXPECT_EQ(first["bytes"], 2048);

  fs::create_directories(repo_.Root() / "snapshots" / "empty");
  const auto empty = History({"--json", "--space", "empty"});
  EXPECT_EQ(empty.out, "{\"space\":\"empty\",\"items\":[]}");
  EXPECT_EQ(History({"--space", "empty"}).out, "(no snapshots)\n");
}

TEST_F(HistoryCommandTest, AllSpacesGroupsBySpaceNewestGroupFirst) {
  for (int i = 0; i < 3; ++i) {
    repo_.AddSnapshot({.space = "work", .id = RepoFixture::IdAt(kBaseMs + (i + 1) * 1000)});
  }
  const auto result = History({"list", "--all-spaces", "--limit", "2"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> expectedHeads = {"[work]", "@0 ", "@1 ", "", "[main]", "@0 ",
                                                  "@1 ", ""};
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(result.out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), expectedHeads.size()) << result.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, expectedHeads[i].size()), expectedHeads[i]) << result.out;
  }
  EXPECT_NE(lines[5].find(ids_[0]), std::string::npos);

  const Json json = Json::parse(History({"list", "--all-spaces", "--json"}).out);
  EXPECT_EQ(json["mode"], "grouped-by-space");
  EXPECT_TRUE(json["perSpaceLimit"].is_null());
  ASSERT_EQ(json["spaces"].size(), 2u);
  EXPECT_EQ(json["spaces"][0]["space"], "work");
  EXPECT_EQ(json["spaces"][1]["items"].size(), 5u);
  EXPECT_EQ(json["spaces"][1]["items"][4]["index"], 4);
}

TEST_F(HistoryCommandTest, ShowAndResolveTakeSelectors) {
  auto result = History({"show", "@0"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Space       : main\nSnapshot    : " + ids_[0] +
                            "\nCreatedUtc  : 2025-01-02 03:04:05 UTC\nMode        : logical\n"
                            "Version     : cas:1\nRoot        : " +
                            repo_.SnapshotPath("main", ids_[0]).string() +
                            "\nManifest    : " + repo_.DbPath() +
                            "\nFiles       : 1,234,571\nBytes       : 2.0 KiB\n");
  result = History({"resolve", "2025"});
  EXPECT_EQ(result.out, ids_[0] + "\n");
  result = History({"resolve", "'" + ids_[2].substr(0, 24) + "'", "--json"});
  EXPECT_EQ(result.out, "{\"snapshotId\":\"" + ids_[2] + "\"}");
  const Json show = Json::parse(History({"show", "@1", "--json"}).out);
  EXPECT_EQ(show["snapshotId"], ids_[1]);
  EXPECT_EQ(show["space"], "main");
  EXPECT_EQ(show["files"], 1234570);
}

TEST_F(HistoryCommandTest, ErrorsPrintTheirMessageAlone) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
    std::string out;
  };
  const std::string showUsage =
      "Use:\nkovra history show <'@n'|prefix|snapshotId> [--space <name>] [--json]\n";
  const std::vector<Case> cases = {
      {{"LIST"}, 2, "unknown subcommand: LIST\n", "Use:\n" + Usage() + "\n"},
      {{"list", "--limit", "0"}, 1, "--limit must be a positive integer.\n", ""},
      {{"list", "--limit"}, 1, "Missing value for --limit.\n", ""},
      {{"list", "--space", "Main"}, 1,
       "Invalid space name 'Main'. Expected: [a-z][a-z0-9_-]{0,63}\n", ""},
      {{"list", "--space", "-x"}, 1, "unknown option: -x\nInvalid --space value.\n", ""},
      {{"list", "--space"}, 1, "Missing value for --space.\n", ""},
      {{"list", "--bogus"}, 1, "unknown option: --bogus\nUnknown option.\n", ""},
      {{"list", "extra"}, 1, "too many arguments: extra\n", ""},
      {{"show"}, 2, "snapshot selector is required.\n", showUsage},
      {{"show", "--json"}, 2, "unknown option: --json\n", ""},
      {{"show", "@0", "--all-spaces"}, 1, "unknown option: --all-spaces\nUnknown option.\n", ""},
      {{"show", "@7"}, 4, "Snapshot selector '@7' is out of range. Max is '@4'.\n", ""},
      {{"show", "@x"}, 1, "Snapshot selector '@x' is invalid. Use '@N' (e.g. @0, @1).\n", ""},
      {{"resolve", "zzz"}, 4, "Snapshot 'zzz' was not found.\n", ""},
      {{"resolve", "@0", "--space", "nothing"}, 4, "No snapshots found.\n", ""},
  };
  for (const Case& c : cases) {
    const auto result = History(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_EQ(result.out, c.out) << c.args.back();
  }
}

TEST_F(HistoryCommandTest, OnlyCompleteSnapshotsWithFoldersCount) {
  const std::string pending = RepoFixture::IdAt(kBaseMs + 5000);
  repo_.AddSnapshot({.space = "main", .id = pending, .status = 0});
  fs::remove_all(repo_.SnapshotPath("main", ids_[1]));

  auto result = History({"resolve", "@1"});
  EXPECT_EQ(result.out, ids_[2] + "\n");
  result = History({"show", pending});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.err, "Snapshot '" + pending + "' was not found.\n");
  const Json json = Json::parse(History({"--json"}).out);
  ASSERT_EQ(json["items"].size(), 4u);
  EXPECT_EQ(json["items"][1]["snapshotId"], ids_[2]);
  EXPECT_EQ(json["items"][1]["index"], 1);
}

TEST_F(HistoryCommandTest, MissingCountsShowAsUnknown) {
  repo_.DropCountColumns();
  const auto list = History({"list", "--limit", "1"});
  EXPECT_NE(list.out.find("  logical            ? files           ?  2025-01-02"), std::string::npos)
      << list.out;
  const auto show = History({"show", "@0"});
  EXPECT_NE(show.out.find("Files       : unknown\nBytes       : unknown\n"), std::string::npos);
  const Json json = Json::parse(History({"show", "@0", "--json"}).out);
  EXPECT_TRUE(json["files"].is_null());
  EXPECT_TRUE(json["bytes"].is_null());
}

TEST_F(HistoryCommandTest, WithoutManifestDbOrWorkspaceItFailsAsNotFound) {
  fs::remove(repo_.DbPath());
  auto result = History({});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.err, "manifest.db is missing: " + repo_.DbPath() + "\n");
  // A folder in the database's place is no database: every action says so in the same words.
  fs::create_directory(repo_.DbPath());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"list", "--all-spaces"}, {"show", "@0"}, {"resolve", "@0"}}) {
    result = History(args);
    EXPECT_EQ(result.exitCode, 4) << testing::PrintToString(args);
    EXPECT_EQ(result.err, "manifest.db is missing: " + repo_.DbPath() + "\n")
        << testing::PrintToString(args);
    EXPECT_EQ(result.out, "") << testing::PrintToString(args);
  }
  fs::remove(repo_.DbPath());
  TempDir elsewhere;
  ProcessOptions options;
  options.workingDirectory = elsewhere.Path();
  result = RunKovra({"history", "--bogus"}, options);
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.err,
            "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' "
            "first.\n");
}

}  // namespace
}  // namespace kovra::test
