#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::ReadFile;
using test::WriteFile;

const std::string kWeird = "weird \"<\xC3\xA9&>\".txt";

// Two saves: the older (@1) and the newer (@0) differ by one edit, one deletion and two additions.
class DiffCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "one");
    WriteFile(w_ / "old.txt", "old");
    WriteFile(w_ / "src/keep.c", "keep");
    WriteFile(w_ / "src/edit.c", "v1");
    older_ = w_.Save();
    fs::remove(w_ / "old.txt");
    WriteFile(w_ / "src/edit.c", "v2");
    WriteFile(w_ / "new.txt", "new");
    WriteFile(w_ / kWeird, "weird");
    newer_ = w_.Save();
  }

  ProcessResult Diff(std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    ProcessResult r = w_.Kovra(args);
    // Whatever happened, the comparison left nothing behind.
    EXPECT_EQ(DiffTempFiles(), std::vector<std::string>{});
    return r;
  }

  std::vector<std::string> DiffTempFiles() const {
    std::vector<std::string> names;
    const fs::path tmp = w_ / ".kovra/tmp";
    if (!fs::exists(tmp)) return names;
    for (const auto& entry : fs::directory_iterator(tmp)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("kovra-diff-", 0) == 0) names.push_back(name);
    }
    return names;
  }

  static std::string Summary(int right, int left, int changed, int unchanged) {
    return "Summary\n  RightOnly : " + std::to_string(right) + "\n  LeftOnly  : " +
           std::to_string(left) + "\n  Changed   : " + std::to_string(changed) +
           "\n  Unchanged : " + std::to_string(unchanged) + "\n";
  }

  test::SnapshotWorkspace w_;
  std::string older_;
  std::string newer_;
};

TEST_F(DiffCommandTest, NothingChangedRightAfterASave) {
  const auto r = Diff({"@0", "."});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Diff\nSpace       : main\nLeft        : @0\nRight       : .\n"
                   "Prefix      : (none)\n\n" + Summary(0, 0, 0, 7) + "\nFiles (limit 200)\n");
  // Redirected progress: complete lines, the last one drawn from the result.
  EXPECT_NE(r.err.find("Working: 0 entries 0 B | Diff: compared 7 R0 L0 C0 U7\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);

  const auto same = Diff({"@0", newer_.substr(0, 24), "--no-list"});
  ASSERT_EQ(same.exitCode, 0) << same.err;
  EXPECT_NE(same.out.find(Summary(0, 0, 0, 7)), std::string::npos) << same.out;
  const std::string last =
      "Snapshots: @0 <-> " + newer_.substr(0, 24) + " | Diff: compared 7 R0 L0 C0 U7\n";
  ASSERT_GE(same.err.size(), last.size());
  EXPECT_EQ(same.err.substr(same.err.size() - last.size()), last) << same.err;
}

TEST_F(DiffCommandTest, TextAndJsonListTheEditsOfTheFixture) {
  const auto text = Diff({"@1", "@0"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, "Diff\nSpace       : main\nLeft        : @1\nRight       : @0\n"
                      "Prefix      : (none)\n\n" +
                          Summary(2, 1, 1, 4) +
                          "\nFiles (limit 200)\n"
                          "  RightOnly\n    > new.txt\n    > " + kWeird + "\n"
                          "  LeftOnly\n    < old.txt\n"
                          "  Changed\n    * src/edit.c\n");

  const auto json = Diff({"@1", "@0", "--JSON"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, ReadFile(fs::path(KOVRA_TEST_GOLDEN_DIR) / "diff_report.json"));
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["rightOnly"][1], kWeird);

  // The general pipeline (unlimited lists in files, --detail) gives the same sets and adds the
  // mtime member after "unchanged" and its list after "changed".
  const auto detail = Diff({"@1", "@0", "--json", "--limit", "-1", "--detail"});
  ASSERT_EQ(detail.exitCode, 0) << detail.err;
  const auto ordered = nlohmann::ordered_json::parse(detail.out);
  std::vector<std::string> keys;
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"space", "left", "right", "prefix", "summary",
                                            "rightOnly", "leftOnly", "changed", "mtimeChanged",
                                            "truncated", "limit"}));
  std::vector<std::string> summaryKeys;
  for (const auto& item : ordered["summary"].items()) summaryKeys.push_back(item.key());
  EXPECT_EQ(summaryKeys, (std::vector<std::string>{"rightOnly", "leftOnly", "changed",
                                                   "unchanged", "mtimeChanged"}));
  EXPECT_TRUE(ordered["prefix"].is_null());
  EXPECT_EQ(ordered["limit"], -1);
  EXPECT_EQ(ordered["leftOnly"], nlohmann::json::array({"old.txt"}));
  EXPECT_EQ(ordered["changed"], nlohmann::json::array({"src/edit.c"}));
  const std::set<std::string> rightOnly(ordered["rightOnly"].begin(), ordered["rightOnly"].end());
  EXPECT_EQ(rightOnly, (std::set<std::string>{"new.txt", kWeird}));
  EXPECT_EQ(ordered["summary"]["unchanged"], 4);

  // Against the working folder after one more round of edits.
  WriteFile(w_ / "a.txt", "edited");
  fs::remove(w_ / "new.txt");
  WriteFile(w_ / "extra/x", "x");
  const auto working = Diff({"@0", ".", "--json"});
  ASSERT_EQ(working.exitCode, 0) << working.err;
  const auto report = nlohmann::json::parse(working.out);
  EXPECT_EQ(report["changed"], nlohmann::json::array({"a.txt"}));
  EXPECT_EQ(report["leftOnly"], nlohmann::json::array({"new.txt"}));
  const std::set<std::string> added(report["rightOnly"].begin(), report["rightOnly"].end());
  EXPECT_EQ(added, (std::set<std::string>{"extra", "extra/x"}));
  EXPECT_EQ(report["summary"]["unchanged"], 5);

  const auto reversed = Diff({".", "@0", "--prefix", "extra"});
  ASSERT_EQ(reversed.exitCode, 0) << reversed.err;
  EXPECT_NE(reversed.out.find(Summary(0, 2, 0, 0)), std::string::npos) << reversed.out;
}

TEST_F(DiffCommandTest, LimitZeroKeepsTheCountsAndListsNothing) {
  const auto text = Diff({"@1", "@0", "--limit", "0"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::string tail = Summary(2, 1, 1, 4) + "\nFiles (limit 0)  [TRUNCATED]\n";
  EXPECT_EQ(text.out.substr(text.out.size() - tail.size()), tail);

  const auto json = Diff({"@1", "@0", "--json", "--limit", " +0 "});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["truncated"], true);
  EXPECT_EQ(report["limit"], 0);
  EXPECT_TRUE(report["rightOnly"].empty() && report["leftOnly"].empty() &&
              report["changed"].empty());
  EXPECT_EQ(report["summary"]["rightOnly"], 2);

  const auto noList = Diff({"@1", "@0", "--No-List", "--json"});
  ASSERT_EQ(noList.exitCode, 0) << noList.err;
  EXPECT_EQ(nlohmann::json::parse(noList.out)["truncated"], false);
}

TEST_F(DiffCommandTest, ErrorsGiveTheirMessagesAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // the first line on standard error
  };
  const std::string db = (w_ / ".kovra/store/manifests/manifest.db").string();
  const std::vector<Case> cases = {
      {{}, 2, "Error: diff requires <left> <right>, optionally with <space>."},
      {{"a", "b", "c", "d"}, 2, "Error: diff requires <left> <right>, optionally with <space>."},
      {{"@0", ".", "--limit", "abc"}, 2, "Error: --limit must be an integer."},
      {{"@0", ".", "--limit"}, 2, "Error: --limit requires a value."},
      {{"@0", ".", "--PREFIX"}, 2, "Error: --prefix requires a value."},
      {{"@0", ".", "-x"}, 2, "Error: Unknown argument '-x'."},
      {{"main", "@1", "@0", "--r-space", "dev"}, 2,
       "Error: Do not combine positional <space> with --l-space/--r-space."},
      {{"--l-space", "main", ".", "@0"}, 2,
       "Error: --l-space cannot be used when <left> is '.' (WorkingFolder)."},
      {{"@0", "./", "--r-space", "main"}, 2,
       "Error: --r-space cannot be used when <right> is '.' (WorkingFolder)."},
      {{".", ".\\"}, 1, "Error: diff between two working folders is not supported."},
      {{"@9", "@0"}, 4,
       "Error: Snapshot selector '@9' is out of range for space 'main'. Max is '@1'."},
      {{"@0", ".", "--limit", "1", "--limit", "2"}, 2, "Error: --limit can be specified only once."},
      {{"@0", ".", "--prefix", " "}, 2, "Error: --prefix requires a non-blank value."},
      {{"@0", "@0", "--l-space", "main", "--l-space", "main"}, 2,
       "Error: --l-space can be specified only once."},
      {{"@", "@0"}, 1,
       "Error: Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc."},
      {{"@x", "@0"}, 1,
       "Error: Invalid snapshot selector '@x'. Use '@0' for latest, '@1' for previous, etc."},
      {{"@-1", "@0"}, 1,
       "Error: Invalid snapshot selector '@-1'. Use '@0' for latest, '@1' for previous, etc."},
      {{"nosuch", "@0"}, 4, "Error: Snapshot 'nosuch' not found in space 'main'."},
      {{"@0", "@0", "--l-space", "nospace"}, 4, ""},
      {{"a.txt", "@0"}, 4,
       "Error: Path input is not supported for diff (manifest.json removed). Use '.' for "
       "working folder, or a snapshot selector (<id|@N>). Input: a.txt"},
      {{"2", "@0"}, 1, "Error: Snapshot prefix '2' is ambiguous in space 'main'."},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const auto r = Diff(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string firstLine = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(firstLine.substr(0, c.err.size()), c.err);
  }

  test::TempDir elsewhere;
  test::ProcessOptions options;
  options.workingDirectory = elsewhere.Path();
  const auto outside = test::RunKovra({"diff", "@0", "."}, options);
  EXPECT_EQ(outside.exitCode, 4);
  EXPECT_EQ(outside.err,
            "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' first.\n");

  w_.Sql("UPDATE snapshots SET status=0 WHERE snapshot_id='" + older_ + "';");
  // An unfinished snapshot is no candidate of any selector.
  const auto unfinished = Diff({older_, "@0"});
  EXPECT_EQ(unfinished.exitCode, 4);
  EXPECT_EQ(unfinished.err, "Error: Snapshot '" + older_ + "' not found in space 'main'.\n");

  fs::remove(db);
  const auto noDb = Diff({"@0", "."});
  EXPECT_EQ(noDb.exitCode, 4);
  EXPECT_EQ(noDb.err, "Error: manifest.db not found: " + db + "\n");
}

TEST_F(DiffCommandTest, CancelLeavesNoTemporaryFile) {
  for (int i = 0; i < 200; ++i) WriteFile(w_ / "bulk" / std::to_string(i), std::string(4096, 'x'));
  test::ProcessOptions options;
  options.workingDirectory = w_.Root();
  options.input = "cancel\n";
  options.environment["KOVRA_STDIN_CANCEL"] = "1";
  const auto r = test::RunKovra({"diff", "@1", ".", "--limit", "-1"}, options);
  // The cancel line may arrive after the comparison finished, or before the command started (the
  // host then ends the run itself with 130); either way nothing stays behind.
  if (r.exitCode == 1) {
    EXPECT_NE(r.err.find("Error: The operation was canceled.\n"), std::string::npos) << r.err;
  } else if (r.exitCode != 0) {
    EXPECT_EQ(r.exitCode, 130) << r.err;
  }
  EXPECT_EQ(DiffTempFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kovra
