#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/common/KovraPaths.h"
#include "core/gc/GcFileCleanup.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

TEST(GcFileCleanupTest, ClearingScratchKeepsStashesAndTheRenameJournalAndNeverFollowsLinks) {
  TempDir dir;
  const fs::path tmp = KovraPaths::GetTempRoot(dir.Str());
  WriteFile(tmp / "a.tmp", "a");
  WriteFile(tmp / "trash/main/id/deep/file", "f");
  WriteFile(tmp / "space-rename.journal", "j");
  WriteFile(tmp / "restore-stash/run1/x", "mine");
  fs::create_directories(tmp / "restore-stash/run2");
  WriteFile(dir / "outside/keep.txt", "k");
  fs::create_directory_symlink(dir / "outside", tmp / "link-to-outside");
  auto kept = GcFileCleanup::TryClearTempRootBestEffort(dir.Str(), {});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{(tmp / "restore-stash/run1").string(),
                                            (tmp / "restore-stash/run2").string()}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"restore-stash", "space-rename.journal"}));
  EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));

  fs::remove_all(tmp / "restore-stash/run1");
  fs::remove_all(tmp / "restore-stash/run2");
  EXPECT_TRUE(GcFileCleanup::TryClearTempRootBestEffort(dir.Str(), {}).empty());
  EXPECT_FALSE(fs::exists(tmp / "restore-stash"));  // an empty stash folder goes
  TempDir none;
  EXPECT_TRUE(GcFileCleanup::TryClearTempRootBestEffort(none.Str(), {}).empty());
}

TEST(GcFileCleanupTest, BadChunkFilesAreCountedAndDeletedOnlyInARealRun) {
  TempDir dir;
  const fs::path cas = KovraPaths::GetCasStoreRoot(dir.Str());
  EXPECT_EQ(GcFileCleanup::ScanAndPurgeBadCasFiles(dir.Str(), true, {}), GcFileCleanup::BadFileCounts{});
  WriteFile(cas / "AB/CD/one.zst.bad", std::string(10, 'x'));
  WriteFile(cas / "deep/er/still/two.zst.bad", std::string(20, 'y'));
  WriteFile(cas / "AB/CD/good.zst", "g");
  fs::create_directories(cas / "folder.zst.bad");
  EXPECT_EQ(GcFileCleanup::ScanAndPurgeBadCasFiles(dir.Str(), false, {}),
            (GcFileCleanup::BadFileCounts{2, 30, 0, 0}));
  EXPECT_TRUE(fs::exists(cas / "AB/CD/one.zst.bad"));
  EXPECT_EQ(GcFileCleanup::ScanAndPurgeBadCasFiles(dir.Str(), true, {}),
            (GcFileCleanup::BadFileCounts{2, 30, 2, 30}));
  EXPECT_FALSE(fs::exists(cas / "AB/CD/one.zst.bad"));
  EXPECT_TRUE(fs::exists(cas / "AB/CD/good.zst"));
  EXPECT_TRUE(fs::exists(cas / "folder.zst.bad"));
}

TEST(GcFileCleanupTest, FolderRemovalIsBestEffortAndRespectsContent) {
  TempDir dir;
  fs::create_directories(dir / "outer/inner");
  GcFileCleanup::TryDeleteDirectoryIfEmptyBestEffort((dir / "outer").string());
  EXPECT_TRUE(fs::exists(dir / "outer/inner"));
  GcFileCleanup::TryDeleteDirectoryIfEmptyBestEffort((dir / "outer/inner").string());
  EXPECT_FALSE(fs::exists(dir / "outer/inner"));
  WriteFile(dir / "full/a/b", "x");
  GcFileCleanup::TryDeleteDirectoryBestEffort((dir / "full").string());
  EXPECT_FALSE(fs::exists(dir / "full"));
  GcFileCleanup::TryDeleteDirectoryBestEffort("");
  GcFileCleanup::TryDeleteDirectoryBestEffort((dir / "missing").string());
}

}  // namespace
}  // namespace kovra
