#include "core/common/fs/NoFollowDeletion.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/fs/UniqueFd.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Outcome = NoFollowDeletion::Outcome;

UniqueFd OpenFolder(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fd.IsOpen()) << path;
  return fd;
}

class NoFollowDeletionTreeTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Workers, NoFollowDeletionTreeTest, ::testing::Values(1, 8),
                         [](const auto& info) { return "Workers" + std::to_string(info.param); });

// The count reaches every entry other than a folder, once, however many threads remove them.
TEST_P(NoFollowDeletionTreeTest, TheRemovedCountNamesEveryEntryButFolders) {
  test::TempDir temp;
  int entries = 0;
  for (int folder = 0; folder < 6; ++folder) {
    for (int file = 0; file < 700; ++file, ++entries) {
      test::WriteFile(temp / "tree" / fmt::format("d{}", folder) / std::to_string(file), "x");
    }
  }
  fs::create_symlink(temp / "missing", temp / "tree/d0/link");
  ++entries;
  std::atomic<std::int64_t> removed{0};
  const UniqueFd parent = OpenFolder(temp.Path());
  NoFollowDeletion::DeleteTree(parent.Get(), "tree", GetParam(),
                               [&](std::int64_t count) { removed += count; });
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "tree")));
  EXPECT_EQ(removed.load(), entries);
}

// A stop requested before the deletion starts leaves the whole tree, and a later deletion takes
// it all.
TEST_P(NoFollowDeletionTreeTest, AStoppedDeletionLeavesTheTreeForTheNextOne) {
  test::TempDir temp;
  test::WriteFile(temp / "tree/a/b.txt", "x");
  test::WriteFile(temp / "tree/c.txt", "x");
  const UniqueFd parent = OpenFolder(temp.Path());
  std::stop_source stop;
  stop.request_stop();
  NoFollowDeletion::DeleteTree(parent.Get(), "tree", GetParam(), {}, stop.get_token());
  EXPECT_TRUE(fs::exists(temp / "tree"));
  NoFollowDeletion::DeleteTree(parent.Get(), "tree", GetParam());
  EXPECT_FALSE(fs::exists(temp / "tree"));
}

// Listed entries go deepest first, each only while its check allows it: a refused entry stays and
// keeps its folder, a missing one is gone, and the folder of removed entries goes after them even
// when it is listed first. Enough entries at one depth to be shared by several threads.
TEST(NoFollowDeletionTest, ListedEntriesGoDeepestFirstAndOnlyWhileTheirCheckAllows) {
  test::TempDir temp;
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i) test::WriteFile(temp / "made" / std::to_string(i), "x");
  test::WriteFile(temp / "kept/refused.txt", "x");
  fs::create_directory(temp / "kept/empty");
  const UniqueFd root = OpenFolder(temp.Path());
  const UniqueFd made = OpenFolder(temp / "made");
  const UniqueFd kept = OpenFolder(temp / "kept");

  std::vector<std::string> names = {"made", "kept", "missing"};
  for (int i = 0; i < kFiles; ++i) names.push_back(std::to_string(i));
  names.insert(names.end(), {"refused.txt", "empty"});
  std::vector<NoFollowDeletion::Entry> entries = {
      {root.Get(), names[0], 0}, {root.Get(), names[1], 0}, {root.Get(), names[2], 0}};
  for (int i = 0; i < kFiles; ++i) entries.push_back({made.Get(), names[3 + i], 1});
  entries.push_back({kept.Get(), names[3 + kFiles], 1});
  entries.push_back({kept.Get(), names[4 + kFiles], 1});

  std::mutex mutex;
  std::vector<Outcome> outcomes(entries.size(), Outcome::Failed);
  std::atomic<bool> folderBeforeItsFiles{false};
  std::atomic<int> filesLeft{kFiles};
  NoFollowDeletion::RemoveEach(
      entries, 8,
      [&](std::size_t index, const struct stat& now) {
        if (index == 0 && filesLeft.load() != 0) folderBeforeItsFiles = true;
        return !(S_ISREG(now.st_mode) && entries[index].Name == "refused.txt");
      },
      [&](std::size_t index, const NoFollowDeletion::Settlement& outcome) {
        if (entries[index].FolderFd == made.Get()) --filesLeft;
        std::lock_guard lock(mutex);
        outcomes[index] = outcome.What;
      });

  EXPECT_FALSE(folderBeforeItsFiles.load());
  EXPECT_EQ(outcomes[0], Outcome::Removed);
  EXPECT_EQ(outcomes[1], Outcome::Kept);
  EXPECT_EQ(outcomes[2], Outcome::Gone);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(outcomes[3 + i], Outcome::Removed) << i;
  EXPECT_EQ(outcomes[3 + kFiles], Outcome::Kept);
  EXPECT_EQ(outcomes[4 + kFiles], Outcome::Removed);
  EXPECT_FALSE(fs::exists(temp / "made"));
  EXPECT_EQ(test::ReadFile(temp / "kept/refused.txt"), "x");
}

// A link is removed as a link, never through it; a failure other than "not there" is named.
TEST(NoFollowDeletionTest, RemoveOneTakesALinkAsALinkAndNamesAFailure) {
  test::TempDir temp;
  test::WriteFile(temp / "target/inside.txt", "keep");
  fs::create_directory_symlink(temp / "target", temp / "link");
  const UniqueFd root = OpenFolder(temp.Path());
  EXPECT_EQ(NoFollowDeletion::RemoveOne(root.Get(), "link", {}).What, Outcome::Removed);
  EXPECT_EQ(test::ReadFile(temp / "target/inside.txt"), "keep");
  EXPECT_EQ(NoFollowDeletion::RemoveOne(root.Get(), "target", {}).What, Outcome::Kept);
  const auto failed = NoFollowDeletion::RemoveOne(-1, "target", {});
  EXPECT_EQ(failed.What, Outcome::Failed);
  EXPECT_STREQ(failed.Action, "looked at");
  EXPECT_EQ(failed.Error, EBADF);
}

}  // namespace
}  // namespace kovra
