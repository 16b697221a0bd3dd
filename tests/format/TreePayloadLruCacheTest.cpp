#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "core/common/KovraErrors.h"
#include "core/format/TreePayloadLruCache.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TreePayloadLruCache::Payload Bytes(std::size_t size) {
  return std::make_shared<const std::vector<std::uint8_t>>(size, std::uint8_t{7});
}

TEST(TreePayloadLruCacheTest, LimitsMustBePositive) {
  const struct {
    std::int32_t items;
    std::int32_t bytes;
    const char* param;
  } cases[] = {{0, 10, "maxItems"}, {-1, 0, "maxItems"}, {1, 0, "maxBytes"}, {1, -5, "maxBytes"}};
  for (const auto& c : cases) {
    try {
      TreePayloadLruCache cache(c.items, c.bytes);
      FAIL() << "accepted " << c.items << "/" << c.bytes;
    } catch (const ArgumentOutOfRangeError& error) {
      EXPECT_EQ(error.ParamName(), c.param);
    }
  }
}

TEST(TreePayloadLruCacheTest, TheItemLimitEvictsTheLeastRecentlyUsed) {
  TreePayloadLruCache cache(512, 32 * 1024 * 1024);
  for (int i = 0; i < 512; ++i) cache.Add(fmt::format("H{}", i), Bytes(10));
  ASSERT_NE(cache.TryGet("H0"), nullptr);  // H0 becomes the most recently used; H1 the least
  cache.Add("H512", Bytes(10));
  EXPECT_EQ(cache.Count(), 512u);
  EXPECT_NE(cache.TryGet("H0"), nullptr);
  EXPECT_EQ(cache.TryGet("H1"), nullptr);
  EXPECT_NE(cache.TryGet("H512"), nullptr);
  EXPECT_EQ(cache.CurrentBytes(), 5120);
}

TEST(TreePayloadLruCacheTest, APayloadAboveTheByteLimitEmptiesTheCache) {
  TreePayloadLruCache cache(512, 33554432);
  cache.Add("A", Bytes(100));
  cache.Add("B", Bytes(33554433));
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.CurrentBytes(), 0);
  EXPECT_EQ(cache.TryGet("A"), nullptr);
}

TEST(TreePayloadLruCacheTest, TheByteLimitEvictsOldestFirst) {
  TreePayloadLruCache cache(10, 100);
  cache.Add("A", Bytes(40));
  cache.Add("B", Bytes(40));
  cache.Add("C", Bytes(40));
  EXPECT_EQ(cache.TryGet("A"), nullptr);
  EXPECT_NE(cache.TryGet("B"), nullptr);
  EXPECT_EQ(cache.CurrentBytes(), 80);
}

TEST(TreePayloadLruCacheTest, AddingACachedHashKeepsItsPayloadAndByteTotal) {
  TreePayloadLruCache cache(2, 1000);
  const auto first = Bytes(10);
  cache.Add("A", first);
  cache.Add("B", Bytes(20));
  cache.Add("A", Bytes(500));  // only refreshes A
  EXPECT_EQ(cache.CurrentBytes(), 30);
  EXPECT_EQ(cache.TryGet("A"), first);
  cache.Add("C", Bytes(1));  // B is now the least recently used
  EXPECT_EQ(cache.TryGet("B"), nullptr);
  EXPECT_NE(cache.TryGet("A"), nullptr);
}

TEST(TreePayloadLruCacheTest, AHandedOutPayloadOutlivesItsEviction) {
  TreePayloadLruCache cache(1, 1000);
  cache.Add("A", Bytes(3));
  const auto held = cache.TryGet("A");
  cache.Add("B", Bytes(3));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->size(), 3u);
}

}  // namespace
}  // namespace kovra
