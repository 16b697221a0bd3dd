#include "core/common/fs/SafeFs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "support/WithoutPermissionOverride.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// Every deletion runs serially and with threads unlinking the files: both must leave what links
// point to, and both must remove everything else.
class SafeFsDeletionTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Workers, SafeFsDeletionTest, ::testing::Values(1, 8),
                         [](const auto& info) { return fmt::format("Workers{}", info.param); });

TEST_P(SafeFsDeletionTest, DeletingATreeRemovesLinksButNeverWhatTheyPointTo) {
  test::TempDir temp;
  const fs::path outside = temp / "outside";
  test::WriteFile(outside / "precious.txt", "keep");
  test::WriteFile(outside / "deep/more.txt", "keep");
  const fs::path tree = temp / "tree";
  test::WriteFile(tree / "a.txt", "x");
  test::WriteFile(tree / "sub/.hidden", "x");
  test::WriteFile(tree / "sub/deeper/b.txt", "x");
  fs::create_directory_symlink(outside, tree / "sub/link-to-outside");
  fs::create_symlink(outside / "precious.txt", tree / "file-link");
  fs::create_symlink(temp / "missing", tree / "dangling");
  ASSERT_EQ(mkfifo((tree / "sub/fifo").c_str(), 0600), 0);

  SafeFs::DeleteTreeNoFollowSymlink(tree.string(), GetParam());

  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test::ReadFile(outside / "precious.txt"), "keep");
  EXPECT_EQ(test::ReadFile(outside / "deep/more.txt"), "keep");
}

// Many folders of many files, so that the files of one folder go out in several batches and
// batches of many folders are in flight at once.
TEST_P(SafeFsDeletionTest, AWideAndDeepTreeGoesWhole) {
  test::TempDir temp;
  const fs::path tree = temp / "tree";
  for (int folder = 0; folder < 12; ++folder) {
    const fs::path at = tree / fmt::format("d{}", folder) / "inner";
    for (int file = 0; file < 300; ++file) test::WriteFile(at / fmt::format("f{}", file), "x");
    fs::create_directories(tree / fmt::format("d{}", folder) / "empty");
  }
  ASSERT_EQ(mkdir((temp / "kept").c_str(), 0700), 0);
  test::WriteFile(temp / "kept/next-to-it.txt", "keep");

  SafeFs::DeleteTreeNoFollowSymlinkAt(AT_FDCWD, tree.string(), GetParam());

  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test::ReadFile(temp / "kept/next-to-it.txt"), "keep");
}

TEST(SafeFsTest, ARootThatIsALinkIsRemovedAsALink) {
  test::TempDir temp;
  test::WriteFile(temp / "target/file.txt", "keep");
  fs::create_directory_symlink(temp / "target", temp / "root-link");
  SafeFs::DeleteTreeNoFollowSymlink((temp / "root-link").string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "root-link")));
  EXPECT_EQ(test::ReadFile(temp / "target/file.txt"), "keep");
}

TEST(SafeFsTest, DeepTreesAreDeletedWithoutRecursion) {
  test::TempDir temp;
  fs::path deep = temp / "tree";
  for (int i = 0; i < 400; ++i) deep /= "d";
  fs::create_directories(deep);
  test::WriteFile(deep / "leaf.txt", "x");
  SafeFs::DeleteTreeNoFollowSymlink((temp / "tree").string());
  EXPECT_FALSE(fs::exists(temp / "tree"));
}

TEST(SafeFsTest, MissingAndBlankPathsDoNothing) {
  test::TempDir temp;
  SafeFs::DeleteTreeNoFollowSymlink((temp / "missing").string());
  SafeFs::DeleteTreeNoFollowSymlink("  ");
  SafeFs::TryDeleteFile((temp / "missing").string());
  SafeFs::TryDeleteFile("");
  EXPECT_TRUE(fs::exists(temp.Path()));
}

TEST(SafeFsTest, TryDeleteFileRemovesFilesAndLinksButNotFolders) {
  test::TempDir temp;
  test::WriteFile(temp / "f.txt", "x");
  test::WriteFile(temp / "dir/inner.txt", "x");
  fs::create_symlink(temp / "f.txt", temp / "link");
  SafeFs::TryDeleteFile((temp / "link").string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "link")));
  EXPECT_TRUE(fs::exists(temp / "f.txt"));
  SafeFs::TryDeleteFile((temp / "f.txt").string());
  EXPECT_FALSE(fs::exists(temp / "f.txt"));
  SafeFs::TryDeleteFile((temp / "dir").string());
  EXPECT_TRUE(fs::exists(temp / "dir/inner.txt"));
}

TEST_P(SafeFsDeletionTest, AnUnreadableFolderStaysWithoutStoppingTheRest) {
  test::TempDir temp;
  test::WriteFile(temp / "tree/locked/inner.txt", "x");
  test::WriteFile(temp / "tree/other.txt", "x");
  test::WriteFile(temp / "tree/more/deeper.txt", "x");
  fs::permissions(temp / "tree/locked", fs::perms::none);
  test::RunWithoutPermissionOverride(
      [&] { SafeFs::DeleteTreeNoFollowSymlink((temp / "tree").string(), GetParam()); });
  EXPECT_FALSE(fs::exists(temp / "tree/more"));
  EXPECT_TRUE(fs::exists(temp / "tree/locked/inner.txt"));
  EXPECT_FALSE(fs::exists(temp / "tree/other.txt"));
  fs::permissions(temp / "tree/locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace kovra
