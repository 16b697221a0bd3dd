#include "core/common/fs/LeaseCache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/fs/SharedAllowance.h"
#include "core/common/fs/UniqueFd.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// Folders' descriptors, the values the file-system layer keeps in it.
using FolderCache = LeaseCache<UniqueFd>;

// Whether `fd` is an open descriptor of the folder at `path`.
bool NamesFolder(int fd, const fs::path& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

class LeaseCacheTest : public ::testing::Test {
 protected:
  UniqueFd Open(const std::string& name) {
    fs::create_directories(dir_ / name);
    return UniqueFd(::open((dir_ / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  test::TempDir dir_;
};

TEST_F(LeaseCacheTest, AKeptFolderIsFoundAgainAndASecondOpeningOfItIsClosed) {
  FolderCache cache(4);
  EXPECT_FALSE(cache.Find("a").has_value());
  int kept = -1;
  {
    const FolderCache::Lease lease = cache.Keep("a", Open("a"));
    ASSERT_TRUE(lease.IsKept());
    kept = lease.Get().Get();
  }
  UniqueFd second = Open("a");
  const int secondFd = second.Get();
  {
    const FolderCache::Lease again = cache.Keep("a", std::move(second));
    EXPECT_EQ(again.Get().Get(), kept);
  }
  // Nothing else opens files meanwhile, so the number names no descriptor once it is closed.
  EXPECT_EQ(::fcntl(secondFd, F_GETFD), -1);
  const auto found = cache.Find("a");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Get().Get(), kept);
  EXPECT_TRUE(NamesFolder(found->Get().Get(), dir_ / "a"));
  EXPECT_EQ(cache.Size(), 1u);
}

TEST_F(LeaseCacheTest, TheIdleFolderUnusedLongestMakesRoomAndLeasedOnesAreNeverClosed) {
  FolderCache cache(2);
  cache.Keep("a", Open("a"));
  cache.Keep("b", Open("b"));
  cache.Find("a");  // b is now the one unused for longest
  {
    const FolderCache::Lease c = cache.Keep("c", Open("c"));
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
    const FolderCache::Lease d = cache.Keep("d", Open("d"));
    EXPECT_FALSE(d.IsKept());
    EXPECT_TRUE(NamesFolder(d.Get().Get(), dir_ / "d"));
    alone = d.Get().Get();
  }
  EXPECT_EQ(::fcntl(alone, F_GETFD), -1);
  EXPECT_FALSE(cache.Find("d").has_value());
  EXPECT_TRUE(NamesFolder(a->Get().Get(), dir_ / "a"));
  EXPECT_TRUE(NamesFolder(c->Get().Get(), dir_ / "c"));
  EXPECT_EQ(cache.Size(), 2u);
}

TEST_F(LeaseCacheTest, ALeaseMovedOrResetEndsOnce) {
  FolderCache cache(1);
  FolderCache::Lease first = cache.Keep("a", Open("a"));
  FolderCache::Lease moved = std::move(first);
  EXPECT_FALSE(first.Get().IsOpen());
  EXPECT_TRUE(moved.IsKept());
  moved.Reset();
  EXPECT_FALSE(moved.Get().IsOpen());
  // Idle again, so it makes room for the next folder.
  EXPECT_TRUE(cache.Keep("b", Open("b")).IsKept());
  EXPECT_FALSE(cache.Find("a").has_value());
}

// A folder found removed is forgotten: found no more, closed at once when no other lease holds
// it and only when its last lease ends otherwise. A lease of a folder forgotten before, or of one
// leased alone, forgets nothing: a fresh folder kept for the key since stays.
TEST_F(LeaseCacheTest, AForgottenFolderIsFoundNoMoreAndClosedWhenItsLastLeaseEnds) {
  FolderCache cache(4);
  FolderCache::Lease a = cache.Keep("a", Open("a"));
  const int aFd = a.Get().Get();
  cache.Forget(a);
  EXPECT_FALSE(cache.Find("a").has_value());
  EXPECT_TRUE(NamesFolder(a.Get().Get(), dir_ / "a"));
  int freshFd = -1;
  {
    const FolderCache::Lease fresh = cache.Keep("a", Open("a"));
    EXPECT_TRUE(fresh.IsKept());
    freshFd = fresh.Get().Get();
  }
  cache.Forget(a);
  cache.Forget(FolderCache::Lease::Alone(Open("a")));
  const auto found = cache.Find("a");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Get().Get(), freshFd);
  a.Reset();
  EXPECT_EQ(::fcntl(aFd, F_GETFD), -1);

  int bFd = -1;
  {
    const FolderCache::Lease b = cache.Keep("b", Open("b"));
    bFd = b.Get().Get();
  }
  cache.Forget(*cache.Find("b"));
  EXPECT_EQ(::fcntl(bFd, F_GETFD), -1);
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_TRUE(cache.Keep("b", Open("b")).IsKept());
  EXPECT_EQ(cache.Size(), 2u);
}

// Caches that share an allowance keep no more together than it has, each making room among its
// own idle folders when it has none left, and give back what they kept when they end.
TEST_F(LeaseCacheTest, CachesSharingAnAllowanceKeepNoMoreTogetherThanItHas) {
  SharedAllowance allowance(3);
  {
    FolderCache first(4, 1, &allowance);
    FolderCache second(4, 1, &allowance);
    EXPECT_TRUE(first.Keep("a", Open("a")).IsKept());
    EXPECT_TRUE(first.Keep("b", Open("b")).IsKept());
    EXPECT_TRUE(second.Keep("c", Open("c")).IsKept());
    EXPECT_EQ(allowance.Taken(), 3u);
    const FolderCache::Lease d = second.Keep("d", Open("d"));
    EXPECT_TRUE(d.IsKept());
    EXPECT_FALSE(second.Find("c").has_value());
    const FolderCache::Lease e = second.Keep("e", Open("e"));
    EXPECT_FALSE(e.IsKept());
    EXPECT_TRUE(NamesFolder(e.Get().Get(), dir_ / "e"));
    EXPECT_EQ(allowance.Taken(), 3u);
    EXPECT_EQ(first.Size() + second.Size(), 3u);
  }
  EXPECT_EQ(allowance.Taken(), 0u);
}

// Many threads find, keep and forget more folders than a cache of `capacity` (in `shards`) holds,
// checking that every lease is a descriptor of its own key's folder and that the cache never
// holds more than its capacity.
void UseFromManyThreads(const fs::path& dir, std::size_t capacity, std::size_t shards,
                        int folders) {
  for (int i = 0; i < folders; ++i) fs::create_directories(dir / std::to_string(i));
  FolderCache cache(capacity, shards);
  std::atomic<int> wrong{0};
  std::atomic<std::size_t> largest{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int step = 0; step < 400; ++step) {
        const std::string key = std::to_string((step * 7 + t * 13) % folders);
        std::optional<FolderCache::Lease> lease = cache.Find(key);
        if (!lease) {
          lease = cache.Keep(key, UniqueFd(::open((dir / key).c_str(),
                                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        }
        if (!NamesFolder(lease->Get().Get(), dir / key)) ++wrong;
        if (step % 5 == 0) cache.Forget(*lease);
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

TEST_F(LeaseCacheTest, ManyThreadsNeverExceedTheCapacityAndEachLeaseNamesItsFolder) {
  struct Case {
    std::size_t capacity;
    std::size_t shards;
    int folders;
  };
  for (const Case c : {Case{8, 1, 40}, Case{1024, 16, 1100}}) {
    SCOPED_TRACE(c.capacity);
    UseFromManyThreads(dir_ / std::to_string(c.capacity), c.capacity, c.shards, c.folders);
  }
}

}  // namespace
}  // namespace kovra
