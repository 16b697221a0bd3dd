/*
 * Pins how a path prefix is normalised and matched, how letter case is ignored, and what the
 * default diff options are. A raw prefix goes through NormalizePrefix, whose optional result feeds
 * CreatePrefixFilter. The filter holds an exact form and a form ending in a slash, and an absent
 * prefix gives a filter that accepts the path it is asked about.
 */
#include <gtest/gtest.h>

#include "core/diff/DiffOptions.h"
#include "core/diff/DiffPathUtil.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(DiffPathUtilTest, APrefixLosesOnlyItsLeadingDotSlashPairs) {
  // "././x" loses two pairs and becomes "x", while ".//x" loses one and keeps its second slash.
  // "./" ends as an empty string that is present, unlike the blank inputs below, which give no
  // value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"src", "src"},       {"./src", "src"},     {"././x", "x"},       {"./", ""},
      {".", "."},           {".//x", "/x"},       {" src ", " src "},   {"src\\", "src\\"},
      {".\\src", ".\\src"}, {"\xC2\xA0x", "\xC2\xA0x"}, {".hidden", ".hidden"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE("[" + input + "]");
    EXPECT_EQ(DiffPathUtil::NormalizePrefix(input), expected);
  }
  for (const char* blank : {"", "   ", "\xC2\xA0", "\t"}) {
    EXPECT_FALSE(DiffPathUtil::NormalizePrefix(std::string(blank))) << "[" << blank << "]";
  }
  EXPECT_FALSE(DiffPathUtil::NormalizePrefix(std::nullopt));
}

TEST(DiffPathUtilTest, PrefixFilterMatchesTheEntryAndWhatLiesBelowIt) {
  const auto filter =
      DiffPathUtil::CreatePrefixFilter(DiffPathUtil::NormalizePrefix(std::string("./src/")), false);
  EXPECT_EQ(filter.WithSlash, "src/");
  EXPECT_EQ(filter.Exact, "src");
  for (const char* path : {"src", "src/", "src/a/b"}) EXPECT_TRUE(filter.IsMatch(path)) << path;
  for (const char* path : {"srcx", "src2", "SRC/a", "a/src", " src/a", "src\\a"}) {
    EXPECT_FALSE(filter.IsMatch(path)) << path;
  }

  // A prefix that already ends in a slash gets no further one, and Exact drops just the last.
  const auto doubled = DiffPathUtil::CreatePrefixFilter(std::string("src//"), false);
  EXPECT_EQ(doubled.WithSlash, "src//");
  EXPECT_EQ(doubled.Exact, "src/");

  EXPECT_TRUE(DiffPathUtil::CreatePrefixFilter(std::nullopt, false).IsMatch("anything"));
}

TEST(DiffPathUtilTest, IgnoringCaseUsesSimpleUpperCaseForms) {
  const auto filter = DiffPathUtil::CreatePrefixFilter(std::string("SRC"), true);
  EXPECT_TRUE(filter.IsMatch("src/a"));
  EXPECT_TRUE(filter.IsMatch("Src"));
  EXPECT_FALSE(DiffPathUtil::CreatePrefixFilter(std::string("SRC"), false).IsMatch("src/a"));

  // The accented letters differ in their second byte, A9 against 89, so folding has to reach
  // beyond ASCII.
  EXPECT_TRUE(DiffPathUtil::PathsEqual("Docs/\xC3\xA9t\xC3\xA9", "DOCS/\xC3\x89T\xC3\x89", true));
  EXPECT_FALSE(DiffPathUtil::PathsEqual("Docs/a", "docs/a", false));

  EXPECT_TRUE(DiffPathUtil::IgnoresCase(DiffPathComparison::OrdinalIgnoreCase));
  EXPECT_FALSE(DiffPathUtil::IgnoresCase(DiffPathComparison::Ordinal));
  // Auto and a number outside the enum both count as exact here.
  EXPECT_FALSE(DiffPathUtil::IgnoresCase(DiffPathComparison::Auto));
  EXPECT_FALSE(DiffPathUtil::IgnoresCase(static_cast<DiffPathComparison>(7)));
}

TEST(DiffPathUtilTest, DefaultOptionsAndCopyWithAnotherComparison) {
  const DiffOptions defaults;
  EXPECT_TRUE(defaults.IncludeLists);
  EXPECT_FALSE(defaults.Detail);
  EXPECT_EQ(defaults.ListLimit, 200);
  EXPECT_TRUE(defaults.EnableRightSpool);
  EXPECT_EQ(defaults.SpoolBedroomBytes, 1073741824);
  EXPECT_EQ(defaults.SpoolTransitionReserveBytes, 536870912);
  EXPECT_EQ(defaults.SpoolUseFractionNumerator, 2);
  EXPECT_EQ(defaults.SpoolUseFractionDenominator, 3);
  EXPECT_EQ(defaults.SpoolCheckEvery, 4096);
  EXPECT_TRUE(defaults.SpoolUnlimitedListsToDisk);
  EXPECT_FALSE(defaults.PathPrefix);
  EXPECT_EQ(defaults.PathComparison, DiffPathComparison::Auto);

  DiffOptions changed = defaults;
  changed.ListLimit = 5;
  changed.PathPrefix = "x";
  const DiffOptions copy = changed.WithPathComparison(DiffPathComparison::OrdinalIgnoreCase);
  EXPECT_EQ(copy.PathComparison, DiffPathComparison::OrdinalIgnoreCase);
  // changed still holds Auto, so the two are equal only if ListLimit and PathPrefix were carried
  // into the copy.
  EXPECT_EQ(copy.WithPathComparison(DiffPathComparison::Auto), changed);
}

}  // namespace
}  // namespace kovra
