#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/save/TreeOverlayBuilder.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ManifestReadFixture;
using F = ManifestReadFixture;
using B = TreeOverlayBuilder;

std::string Content(char c) { return std::string(64, c); }

TreeOverlayBuilder::HasherFactory Blake3() {
  return [] { return Blake3HashCalculator().CreateIncrementalHasher(); };
}

struct Edits {
  std::vector<B::DirReplace> dirs;
  std::vector<B::FileUpsert> files;
  std::vector<B::SymlinkUpsert> links;
  std::vector<B::PathDelete> deletes;
};

Edits E(std::vector<B::DirReplace> dirs, std::vector<B::FileUpsert> files = {},
        std::vector<B::SymlinkUpsert> links = {}, std::vector<B::PathDelete> deletes = {}) {
  return Edits{std::move(dirs), std::move(files), std::move(links), std::move(deletes)};
}

// Base tree:
//   README.txt, x (files), ln -> README.txt, docs/{a.md, sub/{b.md}}, src/{main.c}
class TreeOverlayBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sub = fixture.AddTree({F::File("b.md", Content('B'), 2)});
    docs = fixture.AddTree({F::File("a.md", Content('A'), 1), F::Dir("sub", sub)});
    src = fixture.AddTree({F::File("main.c", Content('M'), 3)});
    replacement = fixture.AddTree({F::File("new.md", Content('N'), 4)});
    empty = fixture.AddTree({});
    root = fixture.AddTree({F::File("README.txt", Content('R'), 10), F::File("x", Content('X'), 1),
                            F::Link("ln", "file", "README.txt"), F::Dir("docs", docs),
                            F::Dir("src", src)});
  }

  B::OverlayResult Apply(const Edits& e, bool caseSensitive = true) {
    ManifestDbReader reader(fixture.DbPath());
    return B(&reader, Blake3()).Apply(root, e.dirs, e.files, e.links, e.deletes, caseSensitive);
  }

  // Every entry below `rootHash` as "path" (folders end with "/", links "-> target"), sorted;
  // the created trees are stored first so the reader can walk them.
  std::vector<std::string> Listing(const B::OverlayResult& result) {
    for (const auto& tree : result.NewTrees) fixture.AddTreeRow(tree.TreeHash, tree.Payload);
    ManifestDbReader reader(fixture.DbPath());
    std::vector<std::string> lines;
    for (const auto& row : reader.EnumerateTreeEntries(result.NewRootTreeHash, true)) {
      switch (row.Kind) {
        case ManifestTreeEntryKind::File:
          lines.push_back(row.RelativePath + "=" + row.ContentHash->substr(0, 1));
          break;
        case ManifestTreeEntryKind::Directory:
          lines.push_back(row.RelativePath + "/");
          break;
        default:
          lines.push_back(row.RelativePath + " -> " + row.LinkTarget.value_or("<none>"));
          break;
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static std::vector<std::string> Base() {
    return {"README.txt=R", "docs/", "docs/a.md=A", "docs/sub/", "docs/sub/b.md=B",
            "ln -> README.txt", "src/", "src/main.c=M", "x=X"};
  }
  static std::vector<std::string> With(std::vector<std::string> lines,
                                       const std::vector<std::string>& removed,
                                       const std::vector<std::string>& added) {
    for (const auto& r : removed) std::erase(lines, r);
    lines.insert(lines.end(), added.begin(), added.end());
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Public so that the case tables' lambdas can name the fixture's trees.
 public:
  ManifestReadFixture fixture;
  std::string sub, docs, src, replacement, empty, root;
};

struct OverlayCase {
  std::string name;
  std::function<Edits(const TreeOverlayBuilderTest&)> edits;
  std::vector<std::string> expected;
  std::size_t createdTrees;
};

TEST_F(TreeOverlayBuilderTest, EditsRebuildOnlyThePathsToThem) {
  const std::vector<OverlayCase> cases = {
      {"replace a folder",
       [](const auto& t) { return E({{"docs", t.replacement}}); },
       With(Base(), {"docs/a.md=A", "docs/sub/", "docs/sub/b.md=B"}, {"docs/new.md=N"}), 1},
      {"replace a folder with an empty tree",
       [](const auto& t) { return E({{"./src/", t.empty}}); },
       With(Base(), {"src/main.c=M"}, {}), 1},
      {"upsert into a missing folder",
       [](const auto&) {
         return E({}, {{"new/deep/f.txt", Content('F'), 5, 9}});
       },
       With(Base(), {}, {"new/", "new/deep/", "new/deep/f.txt=F"}), 3},
      {"file to folder",
       [](const auto&) { return E({}, {{"x/y", Content('Y'), 5, 9}}); },
       With(Base(), {"x=X"}, {"x/", "x/y=Y"}), 2},
      {"delete beats upsert",
       [](const auto&) {
         return E({}, {{"src/main.c", Content('Z'), 5, 9}}, {}, {{"src/main.c"}});
       },
       With(Base(), {"src/main.c=M"}, {}), 2},
      {"delete a folder and a link",
       [](const auto&) { return E({}, {}, {}, {{"docs/sub"}, {"ln"}}); },
       With(Base(), {"docs/sub/", "docs/sub/b.md=B", "ln -> README.txt"}, {}), 2},
      {"a missing scope changes nothing",
       [](const auto&) {
         return E({}, {}, {}, {{"gone"}, {"gone/deeper"}, {"docs/nothing"}, {"x/y"}});
       },
       Base(), 0},
      {"a replacement equal to the base",
       [](const auto& t) { return E({{"docs/sub", t.sub}}); }, Base(), 0},
      {"links with and without a target text",
       [](const auto&) {
         return E({}, {}, {{"docs/l1", "file", ""}, {"ln", "unknown", "elsewhere"}});
       },
       With(Base(), {"ln -> README.txt"}, {"docs/l1 -> ", "ln -> elsewhere"}), 2},
      {"a file replaced by a folder scope",
       [](const auto& t) { return E({{"README.txt", t.replacement}}); },
       With(Base(), {"README.txt=R"}, {"README.txt/", "README.txt/new.md=N"}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Apply(c.edits(*this));
    EXPECT_EQ(result.NewTrees.size(), c.createdTrees);
    if (c.createdTrees == 0) {
      EXPECT_EQ(result.NewRootTreeHash, root);
    }
    if (!result.NewTrees.empty()) {
      // Children come before their parents: the root is last.
      EXPECT_EQ(result.NewTrees.back().TreeHash, result.NewRootTreeHash);
      EXPECT_EQ(F::HashOf(result.NewTrees.back().Payload), result.NewRootTreeHash);
    }
    EXPECT_EQ(Listing(result), c.expected);
  }
}

TEST_F(TreeOverlayBuilderTest, WithoutEditsNoTreeIsRead) {
  ManifestDbReader reader(fixture.DbPath());
  const std::string unknown(64, '0');
  const auto result = B(&reader, Blake3()).Apply(unknown, {}, {}, {}, {}, true);
  EXPECT_EQ(result.NewRootTreeHash, unknown);
  EXPECT_TRUE(result.NewTrees.empty());
}

TEST_F(TreeOverlayBuilderTest, CaseInsensitiveUpsertsKeepTheStoredName) {
  const auto result = Apply(E({}, {{"readme.TXT", Content('Q'), 7, 1}}), false);
  ASSERT_EQ(result.NewTrees.size(), 1u);
  std::vector<TreePayloadCodec::TreeEntry> entries;
  ASSERT_TRUE(TreePayloadCodec::TryEnumerateEntries(result.NewTrees[0].Payload, entries));
  const auto readme = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.A == Content('Q'); });
  ASSERT_NE(readme, entries.end());
  EXPECT_EQ(readme->Name, "README.txt");
  EXPECT_EQ(entries.size(), 5u);
}

TEST_F(TreeOverlayBuilderTest, RefusedEdits) {
  const std::string deep = [] {
    std::string path = "d";
    for (int i = 0; i < B::kMaxEditDirectorySegments; ++i) path += "/d";
    return path + "/f";
  }();
  const std::vector<std::pair<std::function<Edits(const TreeOverlayBuilderTest&)>, std::string>>
      cases = {
          {[](const auto& t) {
             return E({{"docs", t.replacement}}, {{"docs/sub/c", Content('C'), 1, 1}});
           },
           "Edits under replaced directory are not allowed. Replaced='docs', EditDir='docs/sub'"},
          {[](const auto& t) {
             return E({{"docs", t.replacement}}, {}, {}, {{"docs/a.md"}});
           },
           "Edits under replaced directory are not allowed. Replaced='docs', EditDir='docs'"},
          {[](const auto& t) { return E({{"/", t.replacement}}); },
           "Absolute/rooted paths are not allowed: '/'"},
          {[](const auto& t) { return E({{".", t.replacement}}); },
           "Cannot replace root directory."},
          {[](const auto&) { return E({}, {}, {}, {{"./"}}); }, "Cannot delete root."},
          {[](const auto&) { return E({}, {}, {}, {{"a/../b"}}); },
           "Parent traversal is not allowed: 'a/../b'"},
          {[](const auto&) { return E({{"docs", " "}}); }, "DirTreeHash is required."},
          {[](const auto&) { return E({}, {{"f", "", 1, 1}}); },
           "ContentHash is required."},
          {[](const auto&) { return E({}, {}, {{"l", "", "t"}}); }, "LinkKind is required."},
          {[](const auto&) { return E({}, {}, {{"l", "file", std::nullopt}}); },
           "LinkTarget is required."},
          {[deep](const auto&) { return E({}, {{deep, Content('F'), 1, 1}}); },
           "The folder '" + deep.substr(0, deep.size() - 2) +
               "' is nested more than 1023 levels deep; a scoped save cannot rebuild it."},
      };
  for (const auto& [edits, message] : cases) {
    try {
      Apply(edits(*this));
      ADD_FAILURE() << "accepted: " << message;
    } catch (const InvalidOperationError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST_F(TreeOverlayBuilderTest, ABaseFolderWithoutItsTreeIsAnError) {
  const std::string missing(64, 'E');
  root = fixture.AddTree({F::Dir("lost", missing)});
  try {
    Apply(E({}, {{"lost/f", Content('F'), 1, 1}}));
    FAIL() << "a missing base tree must not read as an empty folder";
  } catch (const InvalidOperationError& e) {
    EXPECT_EQ(std::string(e.what()), "Tree payload not found for tree_hash='" + missing + "'.");
  }
  ManifestDbReader reader(fixture.DbPath());
  EXPECT_THROW(B(nullptr, Blake3()), ArgumentNullError);
  EXPECT_THROW(B(&reader, nullptr), ArgumentNullError);
  EXPECT_THROW(B(&reader, Blake3()).Apply(" ", {}, {}, {}, {}, true), ArgumentNullError);
}

}  // namespace
}  // namespace kovra
