#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Paths = ComparisonLaunchPaths;

TEST(ComparisonLaunchPathsTest, ResolvesOnlyPathsThatStayInTheWorkingFolder) {
  test::TempDir dir;
  const QString root = QString::fromStdString(dir.Str());
  struct Case {
    QString root;
    QString relative;
    std::optional<QString> resolved;  // relative to `root`, none = refused
  };
  const Case cases[] = {
      {root, "", ""},
      {root, "a/b.txt", "/a/b.txt"},
      {root, "/etc", "/etc"},
      {root, "a/../b", "/b"},
      {root, "a\\..\\b", "/a\\..\\b"},
      {root, "../x", std::nullopt},
      {root, "a/../../x", std::nullopt},
      {root + "/", "x", "/x"},
      {root + "/sub/..", "x", "/x"},
      {"  ", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = Paths::TryResolveWorkspacePathSafe(c.root, c.relative);
    if (!c.resolved) {
      EXPECT_FALSE(got.has_value()) << c.relative.toStdString();
    } else {
      EXPECT_EQ(got, root + *c.resolved) << c.relative.toStdString();
    }
  }
  // A sibling whose name starts with the root's name is outside.
  EXPECT_FALSE(Paths::TryResolveWorkspacePathSafe(root, "../" + QFileInfo(root).fileName() + "x/f").has_value());
}

TEST(ComparisonLaunchPathsTest, ReadsSizesOfFilesOnly) {
  test::TempDir dir;
  test::WriteFile(dir.Path() / "f.txt", "12345");
  std::filesystem::create_directories(dir.Path() / "d");
  const QString root = QString::fromStdString(dir.Str());
  EXPECT_EQ(Paths::TryGetFileSizeBytes(root + "/f.txt"), 5);
  EXPECT_EQ(Paths::TryGetFileSizeBytes(root + "/f.txt", true), std::nullopt);
  EXPECT_EQ(Paths::TryGetFileSizeBytes(root + "/d"), std::nullopt);
  EXPECT_EQ(Paths::TryGetFileSizeBytes(root + "/missing"), std::nullopt);
  EXPECT_EQ(Paths::TryGetFileSizeBytes(" "), std::nullopt);
}

TEST(ComparisonLaunchPathsTest, DeletesReadOnlyTreesButNeverFollowsLinks) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const fs::path scratch = dir.Path() / "scratch";
  const fs::path outside = dir.Path() / "outside";
  test::WriteFile(scratch / "a/b/c.txt", "x");
  test::WriteFile(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside, scratch / "a/link");
  fs::permissions(scratch / "a/b", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(scratch / "a", fs::perms::owner_read);

  Paths::TryDeleteDirectoryBestEffort(QString::fromStdString(scratch.string()));
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_EQ(test::ReadFile(outside / "keep.txt"), "keep");

  Paths::TryDeleteDirectoryBestEffort(QString::fromStdString(scratch.string()));
  Paths::TryDeleteDirectoryBestEffort("");
  const fs::path link = dir.Path() / "link-to-outside";
  fs::create_directory_symlink(outside, link);
  Paths::TryDeleteDirectoryBestEffort(QString::fromStdString(link.string()));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

}  // namespace
}  // namespace kovra::gui
