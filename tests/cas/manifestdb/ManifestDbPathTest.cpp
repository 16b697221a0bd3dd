/*
 * Checks path clean-up, emptiness of a selection, and equality and text form of snapshot records,
 * all on in-memory values without opening a database.
 */
#include "core/cas/manifestdb/ManifestDbPath.h"

#include <gtest/gtest.h>

#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/cas/manifestdb/ManifestSnapshotLiteRow.h"
#include "core/cas/manifestdb/ManifestSnapshotMeta.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// Outer blanks go first, then leading "./" pairs, then slashes at both ends. The "./" step is not
// repeated after the slashes, so "/./a" yields "./a" while "././a/b/" yields "a/b". Inner "//",
// ".." and backslashes stay.
TEST(ManifestDbPathTest, NormalizeRelPathCleansOnlyTheEnds) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {" a\\b\\c ", "a\\b\\c"},
      {"././a/b/", "a/b"},
      {"./", ""},
      {".", "."},
      {"..", ".."},
      {"/a//b/", "a//b"},
      {"//a", "a"},
      {"a/", "a"},
      {"/", ""},
      {"/./a", "./a"},
      {"a/../b/./c", "a/../b/./c"},
      {"a b/c d", "a b/c d"},
      {".\\x\\", ".\\x\\"},
      {"./a\\b/", "a\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ManifestDbPath::NormalizeRelPath(c.input), c.expected) << '"' << c.input << '"';
  }
}

TEST(ManifestRecordsTest, SelectionIsEmptyOnlyWithoutAnyPath) {
  using List = std::vector<std::string>;
  EXPECT_TRUE(ManifestDbSelection{}.IsEmpty());
  // An empty list counts the same as an absent one. The extra parentheses keep the macro from
  // splitting its argument at the comma inside the braces.
  EXPECT_TRUE((ManifestDbSelection{List{}, std::nullopt}.IsEmpty()));
  EXPECT_TRUE((ManifestDbSelection{std::nullopt, List{}}.IsEmpty()));
  EXPECT_FALSE((ManifestDbSelection{std::nullopt, List{"docs"}}.IsEmpty()));
  EXPECT_FALSE((ManifestDbSelection{List{"a.txt"}, List{}}.IsEmpty()));
}

TEST(ManifestRecordsTest, AbsentDiffersFromZeroAndTextFormNamesEveryMember) {
  ManifestSnapshotLiteRow absent;
  absent.Seq = 7;
  absent.SnapshotId = "id";
  ManifestSnapshotLiteRow zero = absent;
  zero.FileCount = 0;
  EXPECT_NE(absent, zero);
  zero.FileCount.reset();
  EXPECT_EQ(absent, zero);

  ManifestSnapshotMeta meta;
  meta.Seq = 3;
  meta.Space = "main";
  meta.SnapshotId = "id";
  meta.IsWindows = true;
  // Status was left unset, so it prints as nothing, which leaves two spaces before the brace.
  EXPECT_EQ(meta.ToString(),
            "ManifestSnapshotMeta { Seq = 3, Space = main, SnapshotId = id, IsWindows = True, "
            "Status =  }");
}

}  // namespace
}  // namespace kovra
