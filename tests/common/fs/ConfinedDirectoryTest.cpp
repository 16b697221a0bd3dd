#include "core/common/fs/ConfinedDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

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

  for (const std::string& path :
       std::vector<std::string>{"escape/new", "escape/deep/new", "file/new"}) {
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

// The one-call open serves a plain file below the root and gives way to the folder-by-folder
// walk for everything else: a link anywhere on the path (to a file or a folder inside or outside
// the root), a missing entry, a file where a folder should be. A FIFO it opens is refused, not
// waited on.
TEST(ConfinedDirectory, TheOneCallOpenServesOnlyAPlainFileReachedWithoutALink) {
  TempDir root;
  TempDir outside;
  fs::create_directories(root / "a" / "b");
  WriteFile(root / "a" / "b" / "file", "inside");
  WriteFile(outside / "secret", "outside");
  fs::create_symlink(outside.Path(), root / "a" / "out");
  fs::create_symlink(root / "a" / "b", root / "a" / "inner");
  fs::create_symlink(root / "a" / "b" / "file", root / "a" / "b" / "link");
  ASSERT_EQ(::mkfifo((root / "a" / "b" / "fifo").c_str(), 0600), 0);
  const ConfinedDirectory confined(root.Str());

  std::uint64_t size = 0;
  const std::optional<UniqueFd> file = confined.TryOpenFileForReadInOneCall("a/b/file", &size);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->IsOpen());
  EXPECT_EQ(size, 6u);
  for (const char* path : {"a/out/secret", "a/inner/file", "a/b/link", "a/b/missing",
                           "a/missing/file", "a/b/file/below"}) {
    EXPECT_FALSE(confined.TryOpenFileForReadInOneCall(path).has_value()) << path;
  }
  EXPECT_THROW(confined.TryOpenFileForReadInOneCall("a/b/fifo"), InvalidOperationError);
  EXPECT_THROW(confined.TryOpenFileForReadInOneCall("a/../a/b/file"), InvalidOperationError);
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
