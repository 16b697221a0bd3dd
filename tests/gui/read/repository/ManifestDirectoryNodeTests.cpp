/*
 * Builds small folder trees by hand and checks the paths, hashes and loading state of their nodes.
 * CreateChild turns a tree entry into a node that knows its path but does not attach it;
 * SetChildren attaches nodes and marks the parent as loaded. ShowAsNotLoaded goes the other way
 * and leaves one placeholder in their place.
 */
#include <gtest/gtest.h>

#include "gui/read/repository/ManifestDirectoryNode.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Entry = TreePayloadCodec::TreeEntry;

// Makes an entry of kind 2, the kind CreateChild accepts; kinds 1 and 3 are refused below.
Entry Folder(const std::string& name, const std::string& hash = std::string(64, 'B')) {
  return Entry{2, name, hash, std::nullopt, 0, 0};
}

TEST(ManifestDirectoryNodeTest, BuildsThePathsOfChildFoldersFromTheRoot) {
  const auto root = ManifestDirectoryNode::CreateRoot("ROOTHASH");
  EXPECT_EQ(root->Name, "(root)");
  EXPECT_EQ(root->ToString(), "(root)");
  // The root's path is empty and its label "(root)" never enters a child's path, so "docs" gets
  // neither a prefix nor a leading slash.
  EXPECT_EQ(root->RelativePath(), "");
  EXPECT_EQ(root->TreeHash(), "ROOTHASH");
  EXPECT_FALSE(root->ChildrenLoaded());
  EXPECT_FALSE(root->IsPlaceholder());

  const auto docs = root->CreateChild(Folder("docs", "D0C5"));
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->Name, "docs");
  EXPECT_EQ(docs->RelativePath(), "docs");
  EXPECT_EQ(docs->TreeHash(), "D0C5");
  // Linux names keep "\" and ":" byte for byte; only "/" separates.
  const auto inner = docs->CreateChild(Folder("a\\b:c é"));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->RelativePath(), "docs/a\\b:c é");
  EXPECT_EQ(inner->CreateChild(Folder("z"))->RelativePath(), "docs/a\\b:c é/z");
}

TEST(ManifestDirectoryNodeTest, MakesNoFolderOfFilesLinksOrNamesThatAreNoSegment) {
  const auto root = ManifestDirectoryNode::CreateRoot("R");
  // A name must be a single path segment, otherwise the joined path would point elsewhere. The
  // length 3 in the last entry keeps the NUL inside the string; without it the name would end
  // after "a".
  const Entry refused[] = {
      {1, "file.txt", std::string(64, 'C'), std::nullopt, 5, 7},
      {3, "link", "file", std::string("target"), 0, 0},
      Folder(""),
      Folder("."),
      Folder(".."),
      Folder("a/b"),
      Folder(std::string("a\0b", 3)),
  };
  for (const Entry& entry : refused) {
    EXPECT_EQ(root->CreateChild(entry), nullptr) << int(entry.Kind) << " '" << entry.Name << "'";
  }
}

TEST(ManifestDirectoryNodeTest, APlaceholderStandsInUntilTheChildrenAreRead) {
  const auto placeholder = ManifestDirectoryNode::CreatePlaceholder();
  EXPECT_EQ(placeholder->Name, "(loading...)");
  EXPECT_TRUE(placeholder->IsPlaceholder());
  EXPECT_FALSE(placeholder->ChildrenLoaded());
  EXPECT_EQ(placeholder->RelativePath(), "");
  EXPECT_EQ(placeholder->TreeHash(), "");
  EXPECT_TRUE(placeholder->ChildNodes().empty());

  auto root = ManifestDirectoryNode::CreateRoot("R");
  root->ShowAsNotLoaded();
  ASSERT_EQ(root->ChildNodes().size(), 1u);
  // The child list holds pointers to a base type, so a cast is needed to ask for the placeholder
  // state.
  const auto* shown = dynamic_cast<const ManifestDirectoryNode*>(root->ChildNodes()[0].get());
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->IsPlaceholder());

  ManifestDirectoryNode::Children children;
  children.push_back(root->CreateChild(Folder("a")));
  children.push_back(root->CreateChild(Folder("b")));
  // The two folders take the place of the placeholder; had it stayed, the count would be 3.
  root->SetChildren(std::move(children));
  EXPECT_TRUE(root->ChildrenLoaded());
  ASSERT_EQ(root->ChildNodes().size(), 2u);
  EXPECT_EQ(root->ChildNodes()[1]->ToString(), "b");

  // Going back to the pending state drops both loaded children and shows one placeholder again.
  root->ShowAsNotLoaded();
  EXPECT_FALSE(root->ChildrenLoaded());
  EXPECT_EQ(root->ChildNodes().size(), 1u);
  // An empty child list alone does not tell whether a folder was read; ChildrenLoaded does.
  root->SetChildren({});
  EXPECT_TRUE(root->ChildrenLoaded()) << "a folder without subfolders is loaded, not pending";
  EXPECT_TRUE(root->ChildNodes().empty());
}

}  // namespace
}  // namespace kovra::gui
