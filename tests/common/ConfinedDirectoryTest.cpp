#include "core/common/ConfinedDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

TEST(ConfinedDirectory, RefusesNamesThatAreNotPlainSegments) {
  const std::vector<std::string> bad{"/abs", "a//b", "a/", "../x", "a/../b", "./a", "a/.",
                                    std::string("a\0b", 3)};
  for (const auto& path : bad) {
    EXPECT_THROW(ConfinedDirectory::SplitChecked(path), InvalidOperationError) << path;
  }
  EXPECT_EQ(ConfinedDirectory::SplitChecked("a/b c/..d"),
            (std::vector<std::string>{"a", "b c", "..d"}));
  EXPECT_TRUE(ConfinedDirectory::SplitChecked("").empty());
}

TEST(ConfinedDirectory, NeverWalksThroughALink) {
  TempDir root;
  TempDir outside;
  fs::create_symlink(outside.Path(), root / "escape");
  WriteFile(root / "file", "x");
  const ConfinedDirectory confined(root.Str());

  for (const std::string path : std::vector<std::string>{"escape/new", "escape/deep/new", "file/new"}) {
    try {
      confined.OpenDirectory(path, true);
      ADD_FAILURE() << path;
    } catch (const InvalidOperationError& error) {
      EXPECT_NE(std::string(error.what()).find("blocked for safety"), std::string::npos);
    }
  }
  std::string leaf;
  EXPECT_THROW(confined.OpenParent("escape/x", true, leaf), InvalidOperationError);
  EXPECT_THROW(confined.CreateSymlink("escape/x", "t"), InvalidOperationError);
  EXPECT_TRUE(fs::is_empty(outside.Path()));

  EXPECT_EQ(confined.TypeOf("escape"), ConfinedDirectory::EntryType::Symlink);
  EXPECT_EQ(confined.TypeOf("escape/anything"), ConfinedDirectory::EntryType::None);
  EXPECT_EQ(confined.TypeOf("file"), ConfinedDirectory::EntryType::File);
  // Removing a link removes the link, never what it points to.
  EXPECT_FALSE(confined.TryRemoveEmptyDirectory("escape"));
  EXPECT_TRUE(confined.TryRemoveNonDirectory("escape"));
  EXPECT_TRUE(fs::is_directory(outside.Path()));
}

TEST(ConfinedDirectory, CreatesReportsAndRenamesWithoutReplacing) {
  TempDir root;
  const ConfinedDirectory confined(root.Str());
  std::vector<std::string> created;
  confined.OpenDirectory("a/b/c", true, &created);
  EXPECT_EQ(created, (std::vector<std::string>{"a", "a/b", "a/b/c"}));
  EXPECT_FALSE(confined.TryCreateDirectory("a/b"));
  WriteFile(root / "a/one", "1");
  WriteFile(root / "a/two", "2");
  EXPECT_THROW(confined.RenameNoReplace("a/one", "a/two"), IoError);
  EXPECT_EQ(test::ReadFile(root / "a/two"), "2");
  confined.RenameNoReplace("a/one", "a/b/c/one");
  EXPECT_EQ(test::ReadFile(root / "a/b/c/one"), "1");
  EXPECT_FALSE(confined.TryRemoveEmptyDirectory("a/b"));
  confined.DeleteTree("a");
  EXPECT_TRUE(fs::is_empty(root.Path()));
}

}  // namespace
}  // namespace kovra
