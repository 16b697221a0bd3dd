/*
 * Checks how the text of a JSON diff report becomes a model and then a window request. Expected
 * values sit in tables that the tests loop over: one test feeds in reports the real command prints
 * for a workspace built on the spot, the others feed in hand-written JSON. Parse covers the
 * reading step alone, while TryBuildWindowRequest also needs a workspace root and a space for each
 * snapshot side, so the same text can pass the first and fail the second.
 */
#include <gtest/gtest.h>

#include "gui/windows/treediff/DiffResultParser.h"
#include "gui/support/KovraWorkspace.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Parser = DiffResultParser;

std::optional<DiffResultModel> Parse(const QString& json, QString& error) { return Parser::TryParse(json, error); }

// The report of the real command for each way the diff window runs it.
TEST(DiffResultParserTest, ReadsTheReportsOfTheRealCommand) {
  test::KovraWorkspace workspace;
  workspace.Write("src/a.txt", "1");
  workspace.Write("src/util/x.c", "x");
  workspace.Write("docs/d.md", "d");
  workspace.Run({"save", "-m", "one"});
  workspace.Write("src/a.txt", "2");
  std::filesystem::remove(workspace.Path() / "docs/d.md");
  workspace.Write("new file.txt", "n");
  workspace.Run({"save", "-m", "two"});
  // The working folder now holds "3", unlike both snapshots of main, so a diff of @1 against "."
  // still finds src/a.txt changed.
  workspace.Write("src/a.txt", "3");
  workspace.Run({"space", "create", "dev"});
  // Saving into dev must not add a snapshot to main. If it did, main's @1 would become "two",
  // which has no docs/d.md, and the expected left-only path would be missing.
  workspace.Run({"save", "--space", "dev", "-m", "three"});

  struct Case {
    std::vector<std::string> args;
    std::optional<QString> space, leftSpace, rightSpace, prefix;
    QString right;
    // The four numbers are left-only, right-only, changed and unchanged, in that order.
    DiffSummaryModel summary;
    QStringList leftOnly, rightOnly, changed;
    bool truncated;
    int limit;
    DiffLaunchSide rightSide;
  };
  const DiffLaunchSide folder{std::nullopt, std::nullopt, DiffLaunchSide::kWorkingFolder};
  // --no-list and --limit shorten the lists but not the totals. A limit of 1 is shared by all
  // three lists: "new file.txt" takes the one place, docs/d.md and src/a.txt are dropped and the
  // report counts as truncated, yet the summary stays 1, 1, 1, 5. The prefix does narrow the
  // totals, to 0, 0, 1, 3.
  const Case cases[] = {
      {{"@1", "@0"}, "main", {}, {}, {}, "@0", {1, 1, 1, 5}, {"docs/d.md"}, {"new file.txt"}, {"src/a.txt"}, false, 200,
       {"main", "@0", 0}},
      {{"@1", "."}, "main", {}, {}, {}, ".", {1, 1, 1, 5}, {"docs/d.md"}, {"new file.txt"}, {"src/a.txt"}, false, 200, folder},
      {{"@1", "@0", "--no-list"}, "main", {}, {}, {}, "@0", {1, 1, 1, 5}, {}, {}, {}, false, 200, {"main", "@0", 0}},
      {{"@1", "@0", "--limit", "1"}, "main", {}, {}, {}, "@0", {1, 1, 1, 5}, {}, {"new file.txt"}, {}, true, 1,
       {"main", "@0", 0}},
      {{"@1", ".", "--prefix", "src"}, "main", {}, {}, "src", ".", {0, 0, 1, 3}, {}, {}, {"src/a.txt"}, false, 200, folder},
      {{"@1", "@0", "--l-space", "main", "--r-space", "dev"}, {}, "main", "dev", {}, "@0", {1, 1, 1, 5}, {"docs/d.md"},
       {"new file.txt"}, {"src/a.txt"}, false, 200, {"dev", "@0", 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    const QString out = QString::fromStdString(workspace.Run(args).out);
    // Declared inside the loop so that the emptiness check at the end of the pass sees what this
    // call left, not an earlier case's text.
    QString error;
    const auto request = Parser::TryBuildWindowRequest("/w", "kovra diff", out, error);
    ASSERT_TRUE(request.has_value()) << error.toStdString() << "\n" << out.toStdString();
    const DiffResultModel& model = request->Model;
    EXPECT_EQ(model.Space, c.space) << out.toStdString();
    EXPECT_EQ(model.LeftSpace, c.leftSpace);
    EXPECT_EQ(model.RightSpace, c.rightSpace);
    EXPECT_EQ(model.Prefix, c.prefix);
    EXPECT_EQ(model.Left, "@1");
    EXPECT_EQ(model.Right, c.right);
    EXPECT_EQ(model.Summary, c.summary) << out.toStdString();
    EXPECT_EQ(model.LeftOnly, c.leftOnly);
    EXPECT_EQ(model.RightOnly, c.rightOnly);
    EXPECT_EQ(model.Changed, c.changed);
    EXPECT_EQ(model.Truncated, c.truncated);
    EXPECT_EQ(model.Limit, c.limit);
    // The left side is main @1 in every case, whether the name comes from the common space or, in
    // the last case, from leftSpace.
    EXPECT_EQ(request->Left, (DiffLaunchSide{"main", "@1", DiffLaunchSide::kSnapshot}));
    EXPECT_EQ(request->Right, c.rightSide);
    EXPECT_EQ(request->WorkspaceRoot, "/w");
    EXPECT_EQ(request->CommandText, "kovra diff");
    EXPECT_TRUE(error.isEmpty());
  }
}

TEST(DiffResultParserTest, ReadsAlternativeNamesAndTreatsWrongKindsAsAbsent) {
  struct Case {
    const char* name;
    QString json;
    DiffSummaryModel summary;
    QStringList leftOnly, rightOnly, changed;
    bool truncated;
    int limit;
  };
  // Holds the two required members without braces, so each case can wrap them and append its own
  // members.
  const QString head = R"("left": "L", "right": "R")";
  // A member of the wrong kind counts as missing, and the alternative name is tried next:
  // rightOnly "3" gives way to added 2, and 3.0 is no integer, so modified 9 is used. An empty
  // array has the right kind, so leftOnly [] wins over removed ["x"]. 9223372036854775808 is one
  // more than a signed 64-bit integer holds and reads as 0. The limit keeps its low 32 bits:
  // 4294967297 is 2^32 + 1 and gives 1.
  const Case cases[] = {
      {"alternative names",
       "{" + head + R"(, "summary": {"removed": 1, "added": 2, "modified": 3, "unchanged": 4},
          "removed": ["a"], "added": ["b"], "modified": ["c"]})",
       {1, 2, 3, 4}, {"a"}, {"b"}, {"c"}, false, 0},
      {"first name wins when it has the right kind",
       "{" + head + R"(, "summary": {"leftOnly": 7, "removed": 1, "rightOnly": "3", "added": 2, "changed": 3.0, "modified": 9},
          "leftOnly": [], "removed": ["x"], "rightOnly": {"a": 1}, "added": ["y"], "changed": "z", "modified": ["w"]})",
       {7, 2, 9, 0}, {}, {"y"}, {"w"}, false, 0},
      {"non-integer counts",
       "{" + head + R"(, "summary": {"leftOnly": 1e2, "rightOnly": 9223372036854775808, "changed": -5, "unchanged": null}})",
       {0, 0, -5, 0}, {}, {}, {}, false, 0},
      {"array elements that are no path",
       "{" + head + R"(, "changed": [1, null, "", "  ", "a/b.txt", " lead", "trail ", ["x"]]})", {}, {}, {},
       {"a/b.txt", " lead", "trail "}, false, 0},
      {"summary as array", "{" + head + R"(, "summary": [1, 2]})", {}, {}, {}, {}, false, 0},
      {"truncated as string", "{" + head + R"(, "truncated": "true", "limit": "5"})", {}, {}, {}, {}, false, 0},
      {"truncated as number", "{" + head + R"(, "truncated": 1, "limit": -1})", {}, {}, {}, {}, false, -1},
      {"limit wider than 32 bits", "{" + head + R"(, "truncated": true, "limit": 4294967297})", {}, {}, {}, {}, true, 1},
      {"mtimeChanged ignored", "{" + head + R"(, "summary": {"mtimeChanged": 4}, "mtimeChanged": ["m"]})", {}, {}, {}, {},
       false, 0},
  };
  for (const Case& c : cases) {
    QString error;
    const auto model = Parse(c.json, error);
    ASSERT_TRUE(model.has_value()) << c.name << ": " << error.toStdString();
    EXPECT_EQ(model->Summary, c.summary) << c.name;
    EXPECT_EQ(model->LeftOnly, c.leftOnly) << c.name;
    EXPECT_EQ(model->RightOnly, c.rightOnly) << c.name;
    EXPECT_EQ(model->Changed, c.changed) << c.name;
    EXPECT_EQ(model->Truncated, c.truncated) << c.name;
    EXPECT_EQ(model->Limit, c.limit) << c.name;
    // No case names a space or a prefix, and the model must show that as an absent value, not as
    // empty text.
    EXPECT_FALSE(model->Space.has_value()) << c.name;
    EXPECT_FALSE(model->Prefix.has_value()) << c.name;
  }
}

TEST(DiffResultParserTest, FailsWithOneMessage) {
  struct Case {
    QString root;
    QString json;
    QString error;  // "*" = the JSON reader's own message
  };
  // The outer object is one level and the 64 arrays add 64, which makes 65 and passes the limit of
  // 64.
  QString deep = R"({"left": "L", "right": "R", "x": )";
  for (int i = 0; i < 64; ++i) deep += "[";
  for (int i = 0; i < 64; ++i) deep += "]";
  deep += "}";
  // The order of the checks shows where two things are wrong at once: a blank root is reported
  // before broken JSON, and a bad left before a bad right. A trailing comma, a comment or progress
  // text ahead of the object is a syntax error. In the last case ".x" is not the working folder,
  // so the side needs a space, and a blank rightSpace does not supply one.
  const Case cases[] = {
      {"/w", "", "Diff JSON is empty."},
      {"/w", " \n\t ", "Diff JSON is empty."},
      {"/w", "[1]", "Diff JSON root is not an object."},
      {"/w", "\"x\"", "Diff JSON root is not an object."},
      {"/w", "true", "Diff JSON root is not an object."},
      {"/w", "{}", "Diff JSON does not contain 'left'."},
      {"/w", R"({"left": "  ", "right": "R"})", "Diff JSON does not contain 'left'."},
      {"/w", R"({"left": "L", "right": null})", "Diff JSON does not contain 'right'."},
      {"/w", R"({"left": 1, "right": 2})", "Diff JSON does not contain 'left'."},
      {"/w", R"({"left": "L", "right": "R",})", "*"},
      {"/w", "// c\n{\"left\": \"L\", \"right\": \"R\"}", "*"},
      {"/w", "progress\n{\"left\": \"L\", \"right\": \"R\"}", "*"},
      {"/w", deep, "Diff JSON is nested deeper than 64 levels."},
      {"  ", "{broken", "Workspace root is not set."},
      {"/w", R"({"left": "L", "right": "R"})", "Left snapshot space could not be resolved from diff JSON."},
      {"/w", R"({"leftSpace": "a", "left": "L", "right": "R"})", "Right snapshot space could not be resolved from diff JSON."},
      {"/w", R"({"leftSpace": "a", "rightSpace": "  ", "left": "L", "right": ".x"})",
       "Right snapshot space could not be resolved from diff JSON."},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(Parser::TryBuildWindowRequest(c.root, "", c.json, error).has_value()) << c.json.toStdString();
    if (c.error == "*") {
      // The reader's message also carries details of its own, so just a fixed part of it is
      // compared.
      EXPECT_TRUE(error.contains("parse error")) << error.toStdString();
    } else {
      EXPECT_EQ(error, c.error) << c.json.toStdString();
    }
  }
  // One level less than the limit still parses.
  QString error;
  // The object and 63 arrays make exactly 64 levels. The text names no space, so it goes through
  // Parse; building a window request from it would fail for that reason instead.
  QString fits = R"({"left": "L", "right": "R", "x": )";
  for (int i = 0; i < 63; ++i) fits += "[";
  for (int i = 0; i < 63; ++i) fits += "]";
  EXPECT_TRUE(Parse(fits + "}", error).has_value()) << error.toStdString();
}

TEST(DiffResultParserTest, ResolvesTheSidesSpacesAndTheWorkingFolder) {
  struct Case {
    QString json;
    DiffLaunchSide left, right;
  };
  const DiffLaunchSide folder{std::nullopt, std::nullopt, DiffLaunchSide::kWorkingFolder};
  // A side's own space wins unless it is blank, then the common space applies: "" falls back to
  // main, while " x " is kept with its blanks. The right side is the working folder for ".", "./"
  // or ".\" after trimming, and then needs no space. "./x" stays a snapshot name, and so does "."
  // on the left, since the folder can stand on the right alone.
  const Case cases[] = {
      {R"({"leftSpace": "a", "rightSpace": "b", "left": "L", "right": "R"})", {"a", "L", 0}, {"b", "R", 0}},
      {R"({"space": "main", "rightSpace": "", "left": "L", "right": "R"})", {"main", "L", 0}, {"main", "R", 0}},
      {R"({"space": "main", "leftSpace": " x ", "left": "L", "right": "R"})", {" x ", "L", 0}, {"main", "R", 0}},
      {R"({"leftSpace": "a", "left": "L", "right": "."})", {"a", "L", 0}, folder},
      {R"({"leftSpace": "a", "left": "L", "right": " ./ "})", {"a", "L", 0}, folder},
      {R"({"leftSpace": "a", "left": "L", "right": ".\\"})", {"a", "L", 0}, folder},
      {R"({"space": "m", "left": ".", "right": "./x"})", {"m", ".", 0}, {"m", "./x", 0}},
  };
  for (const Case& c : cases) {
    QString error;
    const auto request = Parser::TryBuildWindowRequest("/w", QString(), c.json, error);
    ASSERT_TRUE(request.has_value()) << error.toStdString();
    EXPECT_EQ(request->Left, c.left) << c.json.toStdString();
    EXPECT_EQ(request->Right, c.right) << c.json.toStdString();
    // The command text went in as a null QString. Qt treats null and empty strings as equal, so
    // this check accepts either.
    EXPECT_EQ(request->CommandText, "");
  }
}

}  // namespace
}  // namespace kovra::gui
