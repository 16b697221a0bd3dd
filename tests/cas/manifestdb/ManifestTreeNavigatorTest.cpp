/*
 * Tests path lookup and subtree totals over trees stored in a manifest database. The fixture
 * writes a small directory tree bottom-up, and a navigator then walks it from the root hash
 * through a ManifestDbReader. The cases separate three outcomes: a path that leads nowhere gives
 * no value, a tree that is not stored counts as empty, and a stored tree with bad content raises
 * InvalidDataError.
 */
#include <gtest/gtest.h>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestTreeNavigator.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ManifestReadFixture;
using F = ManifestReadFixture;

// Stands in for a 64-character hash that is easy to recognise; nothing is really hashed to it.
std::string Hash(char c) { return std::string(64, c); }

// root: a/ (b/ (c.txt), x), link, empty/
class ManifestTreeNavigatorTest : public ::testing::Test {
 protected:
  // Children come first because a directory entry needs the hash that AddTree returns for the
  // child.
  void SetUp() override {
    b = fixture.AddTree({F::File("c.txt", Hash('C'), 10)});
    a = fixture.AddTree({F::Dir("b", b), F::File("x", Hash('X'), 5)});
    empty = fixture.AddTree({});
    root =
        fixture.AddTree({F::Dir("a", a), F::Dir("empty", empty), F::Link("link", "file", "a/x")});
  }

  ManifestReadFixture fixture;
  std::string a, b, empty, root;
};

TEST_F(ManifestTreeNavigatorTest, FindsEntriesAndDirectoriesByPath) {
  // The navigator takes a pointer to the reader, so the reader is declared first and destroyed
  // last.
  ManifestDbReader reader(fixture.DbPath());
  ManifestTreeNavigator navigator(&reader, true);

  const auto file = navigator.TryGetEntry(root, "a/b/c.txt");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->A, Hash('C'));
  EXPECT_EQ(file->I1, 10);
  EXPECT_EQ(navigator.TryGetEntry(root, "link")->B, "a/x");
  EXPECT_FALSE(navigator.TryGetEntry(root, "a/x/c.txt").has_value());  // x is a file
  EXPECT_FALSE(navigator.TryGetEntry(root, "a/nothing").has_value());
  EXPECT_FALSE(navigator.TryGetEntry(root, "").has_value());
  // A trailing slash leaves an empty last name, which matches no entry. The directory lookup below
  // is more lenient: extra slashes are skipped, and a path of nothing but slashes means the root
  // itself.
  EXPECT_FALSE(navigator.TryGetEntry(root, "a/b/").has_value());

  EXPECT_EQ(navigator.TryResolveDirectoryTreeHash(root, "a/b"), b);
  EXPECT_EQ(navigator.TryResolveDirectoryTreeHash(root, "/a//b"), b);
  EXPECT_EQ(navigator.TryResolveDirectoryTreeHash(root, "///"), root);
  EXPECT_EQ(navigator.TryResolveDirectoryTreeHash(root, ""), root);
  // The link is an entry but not a directory, and its target a/x is a file.
  EXPECT_FALSE(navigator.TryResolveDirectoryTreeHash(root, "link").has_value());
  EXPECT_FALSE(navigator.TryResolveDirectoryTreeHash(root, "A/B").has_value());
  // A blank root hash is an error here, whereas ComputeStatsUnderTree accepts an empty one and
  // returns zero totals.
  EXPECT_THROW(navigator.TryGetEntry(" ", "a"), ArgumentNullError);
  EXPECT_THROW(ManifestTreeNavigator(nullptr, true), ArgumentNullError);
}

TEST_F(ManifestTreeNavigatorTest, CaseInsensitiveNamesIgnoreCase) {
  ManifestDbReader reader(fixture.DbPath());
  ManifestTreeNavigator navigator(&reader, false);
  EXPECT_EQ(navigator.TryResolveDirectoryTreeHash(root, "A/B"), b);
  // Case is ignored in the directory steps as well as in the final name.
  EXPECT_TRUE(navigator.TryGetEntry(root, "A/B/C.TXT").has_value());
}

TEST_F(ManifestTreeNavigatorTest, TotalsCountEveryPlaceASubtreeAppears) {
  const std::string twice = fixture.AddTree({F::Dir("one", a), F::Dir("two", a)});
  fixture.AddTreeRow(Hash('J'), {'j', 'u', 'n', 'k'});
  ManifestDbReader reader(fixture.DbPath());
  ManifestTreeNavigator navigator(&reader, true);

  // Files, directories, links, bytes: c.txt and x make 2 files, a, b and empty make 3 directories,
  // link makes 1, and 10 + 5 = 15 bytes. The starting tree does not count itself.
  EXPECT_EQ(navigator.ComputeStatsUnderTree(root), (TreeStats{2, 3, 1, 15}));
  EXPECT_EQ(navigator.ComputeStatsUnderTree(empty), TreeStats{});
  EXPECT_EQ(navigator.ComputeStatsUnderTree(""), TreeStats{});
  // Below a there are 2 files, 1 directory and 15 bytes. Each of the two places adds that plus the
  // directory a itself, so 2 × 2 files, 2 × 2 directories and 30 bytes, although a is stored once.
  EXPECT_EQ(navigator.ComputeStatsUnderTree(twice), (TreeStats{4, 4, 0, 30}));
  // A tree whose payload is not in the database counts as empty.
  EXPECT_EQ(navigator.ComputeStatsUnderTree(Hash('M')), TreeStats{});
  // Unlike the missing tree above, this one has a row, but its four bytes are no valid payload.
  EXPECT_THROW(navigator.ComputeStatsUnderTree(Hash('J')), InvalidDataError);

  const TreeStats base{7, 3, 2, 100};
  EXPECT_EQ(base.Sub(TreeStats{2, 3, 1, 15}).Add(TreeStats{2, 3, 1, 15}), base);
}

TEST_F(ManifestTreeNavigatorTest, ASelfReferencingTreeIsInvalidData) {
  const std::string loop = Hash('L');
  // AddTree would store the payload under its real hash, so the row is added by hand under the
  // hash that its own entry names.
  fixture.AddTreeRow(loop,
                     TreePayloadCodec::EncodePayload(std::vector{F::Dir("again", loop)}, true));
  ManifestDbReader reader(fixture.DbPath());
  ManifestTreeNavigator navigator(&reader, true);
  // It cannot hash to its own name, so reading it at all is damage.
  EXPECT_THROW(navigator.ComputeStatsUnderTree(loop), InvalidDataError);
  // The path has just three steps and would end even in a cycle, so the error does not depend on
  // endless descent.
  EXPECT_THROW(navigator.TryResolveDirectoryTreeHash(loop, "again/again/again"), InvalidDataError);
}

// The slash itself belongs to neither part. "c" and "/c" give the same result, so a leading slash
// is lost, and a trailing one gives an empty name.
TEST(ManifestTreeNavigatorSplitTest, SplitsAtTheLastSlash) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(ManifestTreeNavigator::SplitParentAndName("a/b/c"), (Pair{"a/b", "c"}));
  EXPECT_EQ(ManifestTreeNavigator::SplitParentAndName("c"), (Pair{"", "c"}));
  EXPECT_EQ(ManifestTreeNavigator::SplitParentAndName("/c"), (Pair{"", "c"}));
  EXPECT_EQ(ManifestTreeNavigator::SplitParentAndName("a/"), (Pair{"a", ""}));
}

}  // namespace
}  // namespace kovra
