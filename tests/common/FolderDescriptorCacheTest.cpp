#include "core/common/FolderDescriptorCache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// Whether `fd` is an open descriptor of the folder at `path`.
bool NamesFolder(int fd, const fs::path& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

class FolderDescriptorCacheTest : public ::testing::Test {
 protected:
  UniqueFd Open(const std::string& name) {
    fs::create_directories(dir_ / name);
    return UniqueFd(::open((dir_ / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  test::TempDir dir_;
};

TEST_F(FolderDescriptorCacheTest, AKeptFolderIsFoundAgainAndASecondOpeningOfItIsClosed) {
  FolderDescriptorCache cache(4);
  EXPECT_FALSE(cache.Find("a").has_value());
  int kept = -1;
  {
    const FolderDescriptorCache::Lease lease = cache.Keep("a", Open("a"), true);
    ASSERT_TRUE(lease.IsKept());
    EXPECT_TRUE(lease.WasCreatedEmpty());
    kept = lease.Fd();
  }
  UniqueFd second = Open("a");
  const int secondFd = second.Get();
  {
    const FolderDescriptorCache::Lease again = cache.Keep("a", std::move(second), false);
    EXPECT_EQ(again.Fd(), kept);
    EXPECT_TRUE(again.WasCreatedEmpty());
  }
  // Nothing else opens files meanwhile, so the number names no descriptor once it is closed.
  EXPECT_EQ(::fcntl(secondFd, F_GETFD), -1);
  const auto found = cache.Find("a");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Fd(), kept);
  EXPECT_TRUE(NamesFolder(found->Fd(), dir_ / "a"));
  EXPECT_EQ(cache.Size(), 1u);
}

TEST_F(FolderDescriptorCacheTest, TheIdleFolderUnusedLongestMakesRoomAndLeasedOnesAreNeverClosed) {
  FolderDescriptorCache cache(2);
  cache.Keep("a", Open("a"), false);
  cache.Keep("b", Open("b"), false);
  cache.Find("a");  // b is now the one unused for longest
  {
    const FolderDescriptorCache::Lease c = cache.Keep("c", Open("c"), false);
    EXPECT_TRUE(c.IsKept());
  }
  EXPECT_FALSE(cache.Find("b").has_value());
  EXPECT_EQ(cache.Size(), 2u);

  // Both kept folders leased: a third is leased alone and closed when its lease ends.
  const auto a = cache.Find("a");
  const auto c = cache.Find("c");
  ASSERT_TRUE(a && c);
  int alone = -1;
  {
    const FolderDescriptorCache::Lease d = cache.Keep("d", Open("d"), true);
    EXPECT_FALSE(d.IsKept());
    EXPECT_TRUE(d.WasCreatedEmpty());
    EXPECT_TRUE(NamesFolder(d.Fd(), dir_ / "d"));
    alone = d.Fd();
  }
  EXPECT_EQ(::fcntl(alone, F_GETFD), -1);
  EXPECT_FALSE(cache.Find("d").has_value());
  EXPECT_TRUE(NamesFolder(a->Fd(), dir_ / "a"));
  EXPECT_TRUE(NamesFolder(c->Fd(), dir_ / "c"));
  EXPECT_EQ(cache.Size(), 2u);
}

TEST_F(FolderDescriptorCacheTest, ALeaseMovedOrResetEndsOnce) {
  FolderDescriptorCache cache(1);
  FolderDescriptorCache::Lease first = cache.Keep("a", Open("a"), false);
  FolderDescriptorCache::Lease moved = std::move(first);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(moved.IsKept());
  moved.Reset();
  EXPECT_FALSE(moved.IsOpen());
  // Idle again, so it makes room for the next folder.
  EXPECT_TRUE(cache.Keep("b", Open("b"), false).IsKept());
  EXPECT_FALSE(cache.Find("a").has_value());
}

// A folder found removed is forgotten: found no more, closed at once when idle and only when its
// last lease ends when leased; a forget naming another descriptor than the kept one does nothing.
TEST_F(FolderDescriptorCacheTest, AForgottenFolderIsFoundNoMoreAndClosedWhenItsLastLeaseEnds) {
  FolderDescriptorCache cache(4);
  FolderDescriptorCache::Lease a = cache.Keep("a", Open("a"), false);
  const int aFd = a.Fd();
  cache.Forget("a", aFd + 1000);
  EXPECT_TRUE(cache.Find("a").has_value());
  cache.Forget("a", aFd);
  EXPECT_FALSE(cache.Find("a").has_value());
  EXPECT_TRUE(NamesFolder(a.Fd(), dir_ / "a"));
  a.Reset();
  EXPECT_EQ(::fcntl(aFd, F_GETFD), -1);

  int bFd = -1;
  {
    const FolderDescriptorCache::Lease b = cache.Keep("b", Open("b"), false);
    bFd = b.Fd();
  }
  cache.Forget("b", bFd);
  EXPECT_EQ(::fcntl(bFd, F_GETFD), -1);
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_TRUE(cache.Keep("a", Open("a"), false).IsKept());
  EXPECT_EQ(cache.Size(), 1u);
}

// Many threads find, keep and forget more folders than a cache of `capacity` holds, checking
// that every lease is a descriptor of its own key's folder and that the cache never holds more
// than its capacity.
void UseFromManyThreads(const fs::path& dir, std::size_t capacity, int folders) {
  for (int i = 0; i < folders; ++i) fs::create_directories(dir / std::to_string(i));
  FolderDescriptorCache cache(capacity);
  std::atomic<int> wrong{0};
  std::atomic<std::size_t> largest{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int step = 0; step < 400; ++step) {
        const std::string key = std::to_string((step * 7 + t * 13) % folders);
        std::optional<FolderDescriptorCache::Lease> lease = cache.Find(key);
        if (!lease) {
          lease = cache.Keep(key, UniqueFd(::open((dir / key).c_str(),
                                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                             false);
        }
        if (!NamesFolder(lease->Fd(), dir / key)) ++wrong;
        if (step % 5 == 0) cache.Forget(key, lease->Fd());
        std::size_t size = cache.Size();
        std::size_t seen = largest.load();
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(largest.load(), capacity);
  EXPECT_LE(cache.Size(), capacity);
}

// A small cache is one shard; a large one is split in several, each with its share.
TEST_F(FolderDescriptorCacheTest, AFolderClosedToMakeRoomIsKnownUntilKeptAgainOrForgotten) {
  FolderDescriptorCache cache(1);
  cache.Keep("made", Open("made"), true);
  cache.Keep("found", Open("found"), false);  // closes "made"
  EXPECT_TRUE(cache.WasClosedToMakeRoom("made"));
  EXPECT_FALSE(cache.WasClosedToMakeRoom("found"));
  EXPECT_FALSE(cache.WasClosedToMakeRoom("never"));

  // Opened again by its path, a folder made empty is still known as made empty: what is in it
  // is still its owner's. One that was found, not made, stays so.
  {
    const FolderDescriptorCache::Lease again = cache.Keep("made", Open("made"), false);
    EXPECT_TRUE(again.WasCreatedEmpty());
  }
  EXPECT_FALSE(cache.WasClosedToMakeRoom("made"));
  EXPECT_TRUE(cache.WasClosedToMakeRoom("found"));
  {
    const FolderDescriptorCache::Lease again = cache.Keep("found", Open("found"), false);
    EXPECT_FALSE(again.WasCreatedEmpty());
  }
  EXPECT_TRUE(cache.WasClosedToMakeRoom("made"));
}

TEST_F(FolderDescriptorCacheTest, ManyThreadsNeverExceedTheCapacityAndEachLeaseNamesItsFolder) {
  struct Case {
    std::size_t capacity;
    int folders;
  };
  for (const Case c : {Case{8, 40}, Case{1024, 1100}}) {
    SCOPED_TRACE(c.capacity);
    UseFromManyThreads(dir_ / std::to_string(c.capacity), c.capacity, c.folders);
  }
}

}  // namespace
}  // namespace kovra
