#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/ignore/AllowAllPathIgnoreFilter.h"
#include "core/common/ignore/GlobPattern.h"
#include "core/common/ignore/IPathTraversalHint.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

constexpr auto F = IgnorePathKind::File;
constexpr auto D = IgnorePathKind::Directory;

std::shared_ptr<const IPathIgnoreFilter> FilterOf(const std::string& json) {
  const auto config = KovraIgnoreConfig::TryParse(json);
  if (!config) return AllowAllPathIgnoreFilter::Instance();
  return KovraIgnoreConfig::Compile(*config);
}

bool IsAllowAll(const std::shared_ptr<const IPathIgnoreFilter>& filter) {
  return filter.get() == AllowAllPathIgnoreFilter::Instance().get();
}

TEST(GlobPatternTest, MatchesTheWholeTextWithGlobMeaningOnlyForStarsAndQuestionMarks) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"a?c", "abc", true},          {"a?c", "a/c", false},       {"a?c", "ac", false},
      {"a[b]c", "a[b]c", true},      {"a[b]c", "abc", false},     {"a.c", "abc", false},
      {"a.c", "a.c", true},          {"*.log", "a.log", true},    {"*.log", "sub/a.log", false},
      {"**/*.log", "sub/a.log", true}, {"**/*.log", "a.log", false}, {"**", "", true},
      {"build/**", "build/", true},  {"build/**", "build/x/y", true}, {"build", "build\n", false},
      {"a{b}c", "a{b}c", true},      {"a\\b", "a\\b", true},      {"a+b(c)|$^", "a+b(c)|$^", true},
      {"***", "a/b", true},          {"*.LOG", "a.log", false},   {"?", "\xC3\xA9", true},
      {"x*y", "xaaaa/y", false},     {"", "", true},              {"", "a", false},
      // The shapes decided by the literal ends alone, and where those ends overlap.
      {"build/**", "buil", false},   {"**.log", "a/b.log", true}, {"**.log", ".log", true},
      {"*.log", ".log", true},       {"*.log", "log", false},     {"a*", "a/b", false},
      {"x*y", "xy", true},           {"ab*ba", "aba", false},     {"ab**ba", "abba", true},
      // A byte that is no whole character next to a wildcard: the text may read it as part of one.
      {"\xC3**", "\xC3\xA9", false}, {"**\xA9", "\xC3\xA9", false}, {"\xC3*", "\xC3" "a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobPattern(c.pattern).Matches(c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(GlobPatternTest, LongPathsAndManyStarsMatchWithoutRecursion) {
  const std::string longPath = std::string(200000, 'a') + "/b.log";
  EXPECT_TRUE(GlobPattern("**/*.log").Matches(longPath));
  EXPECT_FALSE(GlobPattern("*a*a*a*a*a*a*a*a*c").Matches(std::string(100000, 'a')));
}

TEST(IgnoreRulesTest, ExcludeRulesByPathFileNameAndFolderName) {
  struct Case {
    const char* json;
    const char* path;
    IgnorePathKind kind;
    bool ignored;
  };
  const Case cases[] = {
      {R"({"exclude":["*.log"]})", "a.log", F, true},
      {R"({"exclude":["*.log"]})", "sub/a.log", F, false},
      // The whole-path rule also matches a folder of that name; only excludeFiles spares folders.
      {R"({"exclude":["*.log"]})", "x.log", D, true},
      {R"({"exclude":["**/*.log"]})", "sub/a.log", F, true},
      {R"({"exclude":["**/*.log"]})", "a.log", F, false},
      {R"({"excludeFiles":["*.log"]})", "a.log", F, true},
      {R"({"excludeFiles":["*.log"]})", "sub/a.log", F, true},
      {R"({"excludeFiles":["*.log"]})", "x.log", D, false},
      {R"({"exclude":["build"]})", "build", D, true},
      {R"({"exclude":["build"]})", "build", F, true},
      {R"({"exclude":["build/"]})", "build", D, true},
      {R"({"exclude":["build/"]})", "build", F, false},
      {R"({"exclude":["build/**"]})", "build", D, true},
      {R"({"exclude":["build/**"]})", "build/x/y.o", F, true},
      {R"({"exclude":["sub\\build"]})", "sub/build", D, true},
      {R"({"excludeDirs":["node_modules"]})", "a/node_modules", D, true},
      {R"({"excludeDirs":["node_modules/"]})", "a/b/node_modules/c/d.js", F, true},
      {R"({"excludeDirs":["node_modules"]})", "node_modules", F, false},
      {R"({"excludeDirs":["a/b"]})", "a/b", D, false},
      {R"({"excludeDirs":["a/b"]})", "a/b/c", F, false},
      // A file's folder names are the segments before its last; empty segments are no names.
      {R"({"excludeDirs":["node_modules"]})", "a/node_modules", F, false},
      {R"({"excludeDirs":["node_modules"]})", "a//node_modules/x", F, true},
      {R"({"excludeDirs":["node_modules"]})", "a/node_modules/", F, false},
      {R"({"excludeDirs":["node_modules"]})", "/node_modules//", D, true},
      {R"({"excludeDirs":["node_modules"]})", "node_modules/a/b/c", F, true},
      {R"({"exclude":["*.LOG"]})", "a.log", F, false},
      {R"({"exclude":["a.c"]})", "abc", F, false},
      {R"({"exclude":["a[b]c"]})", "a[b]c", F, true},
      {R"({"exclude":["  *.tmp  "]})", "x.tmp", F, true},
      // Kind 0 takes the file rules, any unknown value the folder rules.
      {R"({"excludeFiles":["*.log"]})", "a.log", static_cast<IgnorePathKind>(0), true},
      {R"({"excludeFiles":["*.log"]})", "a.log", static_cast<IgnorePathKind>(7), false},
      // A "\" in a name read from disk is part of the name, not a separator.
      {R"({"exclude":["a/b"]})", "a\\b", F, false},
      {R"({"exclude":["a\\b"]})", "a\\b", F, false},
      {R"({"exclude":["*"]})", "", F, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterOf(c.json)->IsIgnored(c.path, c.kind), c.ignored)
        << c.json << " " << c.path << " kind " << static_cast<int>(c.kind);
  }
}

TEST(IgnoreRulesTest, IncludeRulesAndBangLinesWinOverExcludes) {
  struct Case {
    const char* json;
    const char* path;
    IgnorePathKind kind;
    bool ignored;
  };
  const Case cases[] = {
      {R"({"exclude":["secret", "!secret/keep.txt"]})", "secret", D, true},
      {R"({"exclude":["secret", "!secret/keep.txt"]})", "secret/keep.txt", F, false},
      {R"({"exclude":["secret", "!secret/keep.txt"]})", "secret/other.txt", F, false},
      {R"({"exclude":["secret/**", "!secret/keep.txt"]})", "secret/keep.txt", F, false},
      {R"({"exclude":["secret/**", "!secret/keep.txt"]})", "secret/other.txt", F, true},
      {R"({"exclude":["secret/**", "!  secret/keep.txt"]})", "secret/keep.txt", F, false},
      {R"({"exclude":["**"], "include":["*.cs"]})", "a.cs", F, false},
      {R"({"exclude":["**"], "include":["*.cs"]})", "sub/a.cs", F, true},
      {R"({"excludeFiles":["*.log", "!keep.log"]})", "sub/keep.log", F, false},
      {R"({"excludeFiles":["*.log"], "includeFiles":["k*.log"]})", "k.log", F, false},
      {R"({"excludeDirs":["gen", "!gen"]})", "gen", D, false},
      {R"({"excludeDirs":["gen"], "includeDirs":["keep"]})", "keep/gen/x", F, false},
      {R"({"excludeDirs":["gen"], "includeDirs":["keep"]})", "gen/x", F, true},
      {R"({"exclude":["out"], "include":["out/"]})", "out", D, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterOf(c.json)->IsIgnored(c.path, c.kind), c.ignored) << c.json << " " << c.path;
  }
}

TEST(IgnoreRulesTest, TraversalHintEntersOnlyFoldersAnIncludeMayReach) {
  struct Case {
    const char* json;
    const char* folder;
    bool traverse;
  };
  const Case cases[] = {
      {R"({"exclude":["secret", "!secret/keep.txt"]})", "secret", true},
      {R"({"exclude":["secret", "!secret/keep.txt"]})", "other", false},
      {R"({"exclude":["a/**"], "include":["a/b/*.txt"]})", "a", true},
      {R"({"exclude":["a/**"], "include":["a/b/*.txt"]})", "a/b", true},
      {R"({"exclude":["a/**"], "include":["a/b/*.txt"]})", "a/b/c", true},
      {R"({"exclude":["a/**"], "include":["a/b/*.txt"]})", "a/bc", false},
      {R"({"exclude":["a/**"], "include":["a/b/*.txt"]})", "a/b/", true},
      {R"({"exclude":["a/**"], "include":["a/b/*.txt"]})", "", true},
      {R"({"exclude":["**"], "include":["*.cs"]})", "deep/folder", true},
      {R"({"excludeDirs":["x", "!x/y"]})", "x", true},
      {R"({"excludeDirs":["x"], "includeDirs":["y"]})", "anything", true},
      {R"({"exclude":["a/**"], "include":["*/keep"]})", "zzz", true},
  };
  for (const auto& c : cases) {
    const auto filter = FilterOf(c.json);
    const auto* hint = dynamic_cast<const IPathTraversalHint*>(filter.get());
    ASSERT_NE(hint, nullptr) << c.json;
    EXPECT_EQ(hint->ShouldTraverseIgnoredDirectory(c.folder), c.traverse)
        << c.json << " " << c.folder;
  }
  EXPECT_EQ(dynamic_cast<const IPathTraversalHint*>(AllowAllPathIgnoreFilter::Instance().get()),
            nullptr);
}

TEST(IgnoreRulesTest, BrokenOrEmptyFilesIgnoreNothing) {
  for (const char* json :
       {"", "  ", "[]", "{", "{}", R"({"exclude":[" ", "", 3, null, ["x"], {"a":1}]})",
        R"({"exclude":"*.log"})", R"({"exclude":["*.log"], "EXCLUDE": 5})", R"({"exclude":["!"]})",
        R"({"excludeDirs":["///"]})"}) {
    EXPECT_TRUE(IsAllowAll(FilterOf(json))) << json;
  }
}

TEST(IgnoreRulesTest, ReadsCommentsTrailingCommasAndKeysInAnyCase) {
  const auto config = KovraIgnoreConfig::TryParse(
      "// comment\n{ \"EXCLUDE\": [\"a\", 1, \"b\",], /* x */ \"includeFiles\": null, "
      "\"other\": {\"exclude\": [\"z\"]}, \"excludeFiles\": [\"x\"], \"excludefiles\": [\"y\"] }"
      " trailing text");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->Exclude, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(config->ExcludeFiles, (std::vector<std::string>{"y"}));
  EXPECT_FALSE(config->IncludeFiles.has_value());
  EXPECT_FALSE(config->Include.has_value());
}

TEST(IgnoreRulesTest, LoadReadsTheFileAtTheWorkspaceRoot) {
  test::TempDir w;
  EXPECT_TRUE(IsAllowAll(KovraIgnoreConfig::Load(w.Str())));
  test::WriteFile(w / "kovraignore.json", R"({"exclude": ["*.log"]})");
  const auto filter = KovraIgnoreConfig::Load(w.Str());
  EXPECT_TRUE(filter->IsIgnored("a.log", F));
  EXPECT_FALSE(filter->IsIgnored("a.txt", F));
  test::WriteFile(w / "kovraignore.json", R"({"exclude": ["*.log")");
  EXPECT_TRUE(IsAllowAll(KovraIgnoreConfig::Load(w.Str())));
  try {
    KovraIgnoreConfig::Load("  ");
    FAIL();
  } catch (const ArgumentNullError& e) {
    EXPECT_EQ(e.ParamName(), "workspaceRoot");
  }
}

}  // namespace
}  // namespace kovra
