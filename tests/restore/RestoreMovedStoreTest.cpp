#include "core/restore/RestoreMovedStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// Items of every kind: moves, entries about to be written and entries made, with identities.
RestoreMovedItem Item(int i) {
  RestoreMovedItem item{"/w/t" + std::to_string(i), i % 3 == 0 ? "" : "/w/s" + std::to_string(i),
                        i % 2 == 0};
  if (i % 4 != 0) {
    const auto n = static_cast<std::uint64_t>(i);
    item.Identity =
        RestoreEntryIdentity{n, n + 1, n % 2 == 0 ? 040755u : 0100644u, i * 3, -i, 999999999, i, 5};
  }
  item.ReplacesStashed = i % 5 == 0;
  return item;
}

std::vector<RestoreMovedItem> ReadBack(RestoreMovedStore& store) {
  std::vector<RestoreMovedItem> items;
  auto stream = store.EnumerateReverse();
  while (stream.Next()) items.push_back(stream.Current());
  return items;
}

TEST(RestoreMovedStore, StaysInMemoryWhileTheBudgetAllows) {
  test::TempDir dir;
  RestoreMovedStore store((dir / "j/moved.sqlite").string(), 4,
                          [] { return std::int64_t{1} << 40; });
  for (int i = 0; i < 100001; ++i) store.Add(Item(i));
  EXPECT_FALSE(store.IsInSqlite());
  EXPECT_FALSE(fs::exists(dir / "j"));
  const auto items = ReadBack(store);
  ASSERT_EQ(items.size(), 100001u);
  EXPECT_EQ(items.front(), Item(100000));
  EXPECT_EQ(items.back(), Item(0));
}

TEST(RestoreMovedStore, UnknownMemorySwitchesToSqliteAtTheFirstCheckKeepingNewestFirst) {
  test::TempDir dir;
  RestoreMovedStore store((dir / "j/moved.sqlite").string(), 1024, [] { return std::int64_t{0}; });
  for (int i = 0; i < 99999; ++i) store.Add(Item(i));
  EXPECT_FALSE(store.IsInSqlite());
  store.Add(Item(99999));
  EXPECT_TRUE(store.IsInSqlite());
  EXPECT_TRUE(fs::exists(dir / "j/moved.sqlite"));
  for (int i = 100000; i < 103000; ++i) store.Add(Item(i));
  EXPECT_EQ(store.Count(), 103000);
  const auto items = ReadBack(store);
  ASSERT_EQ(items.size(), 103000u);
  for (std::size_t k = 0; k < items.size(); k += 997) {
    EXPECT_EQ(items[k], Item(static_cast<int>(102999 - k)));
  }
  store.Dispose();
}

TEST(RestoreMovedStore, ABlankPathIsRefusedAndTheEstimateSaturates) {
  EXPECT_THROW(RestoreMovedStore(" ", 0), ArgumentNullError);
  EXPECT_EQ(RestoreMovedStore::EstimateBytes(2, 10), 276);
  EXPECT_EQ(RestoreMovedStore::EstimateBytes(std::int64_t{1} << 62, 0),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace kovra
