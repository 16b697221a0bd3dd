#include "core/cas/ChunkFileLayout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"
#include "support/WithoutPermissionOverride.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

struct PathCase {
  const char* Label;
  ChunkFileLayout Layout;
  const char* Id;
  std::optional<std::string> Path;
};

TEST(ChunkFileLayoutTest, PathOfAnIdFansOutByItsFirstFourCharacters) {
  const std::vector<PathCase> cases = {
      {"chunk", ChunkFileLayout::ForChunks("/w/.kovra/store/cas"), "ABCDEF",
       "/w/.kovra/store/cas/AB/CD/ABCDEF.zst"},
      {"chunk root with slash", ChunkFileLayout::ForChunks("/c/"), "ABCD", "/c/AB/CD/ABCD.zst"},
      {"tree", ChunkFileLayout::ForTrees("/t"), "ABCD", "/t/AB/CD/ABCD.ktree.zst"},
      {"shard", ChunkFileLayout::ForShards("/s"), "0123ab", "/s/01/23/0123ab.kshard"},
      {"id of three characters", ChunkFileLayout::ForChunks("/w"), "ABC", std::nullopt},
      {"blank id", ChunkFileLayout::ForChunks("/w"), "    ", std::nullopt},
      {"blank root", ChunkFileLayout::ForChunks(" "), "ABCDEF", std::nullopt},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(c.Layout.TryPathOf(c.Id), c.Path) << c.Label;
    if (c.Path) {
      EXPECT_EQ(c.Layout.PathOf(c.Id), *c.Path) << c.Label;
    }
  }
  // The chunk store has always named a malformed short id in its root.
  EXPECT_EQ(ChunkFileLayout::ForChunks("/c").PathOf("AB"), "/c/AB.zst");
  EXPECT_EQ(ChunkFileLayout::ForChunks("/c").FlatPathIn("/backup", "ABCDEF"),
            "/backup/ABCDEF.zst");
}

struct NameCase {
  const char* Name;
  std::optional<std::string> Id;
};

TEST(ChunkFileLayoutTest, IdOfANameTakesOnlyFilesWithTheStoresEnding) {
  const ChunkFileLayout chunks = ChunkFileLayout::ForChunks("/c");
  const std::vector<NameCase> chunkCases = {
      {"ABCDEF.zst", "ABCDEF"},
      {"abc.zst", "abc"},
      {".zst", std::nullopt},
      {"  .zst", std::nullopt},
      {"ABCDEF.ZST", std::nullopt},
      {"ABCDEF.zst.tmp_0123456789abcdef0123456789abcdef", std::nullopt},
      {"ABCDEF.zst.bad", std::nullopt},
      {"ABCDEF", std::nullopt},
      {"", std::nullopt},
  };
  for (const NameCase& c : chunkCases) EXPECT_EQ(chunks.TryIdOf(c.Name), c.Id) << c.Name;

  const ChunkFileLayout trees = ChunkFileLayout::ForTrees("/t");
  EXPECT_EQ(trees.TryIdOf("ABCD.ktree.zst"), "ABCD");
  EXPECT_EQ(trees.TryIdOf("ABCD.zst"), std::nullopt);
  EXPECT_EQ(chunks.TryIdOf("ABCD.ktree.zst"), "ABCD.ktree");
}

TEST(ChunkFileLayoutTest, StagingNamesSitBesideTheTargetAndAreTold) {
  const std::string target = ChunkFileLayout::ForChunks("/c").PathOf("ABCDEF");
  for (const auto& [mark, stage] :
       {std::pair{".tmp_", &ChunkFileLayout::StagingPathFor},
        std::pair{".tmp.", &ChunkFileLayout::DottedStagingPathFor}}) {
    const std::string first = stage(target);
    const std::string second = stage(target);
    EXPECT_NE(first, second);
    ASSERT_EQ(first.size(), target.size() + 5 + 32) << first;
    EXPECT_EQ(first.substr(0, target.size() + 5), target + mark);
    EXPECT_TRUE(std::all_of(first.end() - 32, first.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << first;
    EXPECT_TRUE(ChunkFileLayout::IsStagingName(fs::path(first).filename().string())) << first;
  }
  for (const char* name : {"ABCDEF.zst.tmp_0a", "ABCD.ktree.zst.tmp.1", "x.kshard.tmp_"}) {
    EXPECT_TRUE(ChunkFileLayout::IsStagingName(name)) << name;
  }
  for (const char* name : {"ABCDEF.zst", "tmp_ABCDEF.zst", "ABCDEF.tmp"}) {
    EXPECT_FALSE(ChunkFileLayout::IsStagingName(name)) << name;
  }
}

std::vector<std::string> ListedPaths(const ChunkFileLayout& layout, const std::string& under,
                                     ChunkFileLayout::UnreadableFolder unreadable =
                                         ChunkFileLayout::UnreadableFolder::Fail) {
  std::vector<std::string> paths;
  auto entries = layout.EnumerateFiles(unreadable);
  while (entries.Next()) {
    const auto& entry = entries.Current();
    const char* kind = entry.Type == ChunkFileLayout::Entry::Kind::RegularFile ? "file"
                       : entry.Type == ChunkFileLayout::Entry::Kind::Link  ? "link"
                                                                           : "other";
    paths.push_back(fs::path(entry.Path()).lexically_relative(under).string() + " " + kind);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(ChunkFileLayoutTest, EnumerationListsEveryFileAtAnyDepthAndEntersNoLinkedFolder) {
  test::TempDir dir;
  const std::string root = (dir / "cas").string();
  test::WriteFile(dir / "cas/AB/CD/ABCDEF.zst", "x");
  test::WriteFile(dir / "cas/AB/CD/ABCDEF.zst.tmp_1", "x");
  test::WriteFile(dir / "cas/loose.zst", "x");
  test::WriteFile(dir / "outside/EF01/EF0123.zst", "x");
  fs::create_directories(dir / "cas/EF");
  fs::create_symlink(dir / "outside", dir / "cas/EF/01");
  fs::create_symlink(dir / "outside/EF01/EF0123.zst", dir / "cas/AB/CD/EF0123.zst");
  ASSERT_EQ(::mkfifo((dir / "cas/AB/fifo").c_str(), 0600), 0);

  EXPECT_EQ(ListedPaths(ChunkFileLayout::ForChunks(root), root),
            (std::vector<std::string>{"AB/CD/ABCDEF.zst file", "AB/CD/ABCDEF.zst.tmp_1 file",
                                      "AB/CD/EF0123.zst link", "AB/fifo other", "EF/01 link",
                                      "loose.zst file"}));
  EXPECT_TRUE(ListedPaths(ChunkFileLayout::ForChunks((dir / "missing").string()), root).empty());
  EXPECT_TRUE(
      ListedPaths(ChunkFileLayout::ForChunks((dir / "cas/loose.zst").string()), root).empty());
}

TEST(ChunkFileLayoutTest, AnUnreadableFolderFailsTheListingOrIsPassedOver) {
  test::TempDir dir;
  const std::string root = (dir / "cas").string();
  test::WriteFile(dir / "cas/AB/CD/ABCDEF.zst", "x");
  test::WriteFile(dir / "cas/EF/01/EF0123.zst", "x");
  fs::permissions(dir / "cas/EF", fs::perms::none);
  const ChunkFileLayout layout = ChunkFileLayout::ForChunks(root);
  test::RunWithoutPermissionOverride([&] {
    EXPECT_EQ(ListedPaths(layout, root, ChunkFileLayout::UnreadableFolder::Skip),
              (std::vector<std::string>{"AB/CD/ABCDEF.zst file"}));
    EXPECT_THROW(ListedPaths(layout, root), AccessDeniedError);
  });
  fs::permissions(dir / "cas/EF", fs::perms::owner_all);
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
