/*
 * Fills a small cache past its entry bound and its byte bound and checks which payloads remain,
 * including after Clear.
 */
#include "gui/read/repository/PayloadLruCache.h"

#include <gtest/gtest.h>

#include "core/common/KovraErrors.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// Size 0 gives a payload that exists but is empty, unlike nullptr.
PayloadLruCache::Payload Bytes(std::size_t size) {
  return std::make_shared<const std::vector<std::uint8_t>>(size, std::uint8_t{7});
}

TEST(PayloadLruCacheTest, EvictsTheLeastRecentlyUsedAndIgnoresEmptyKeysAndPayloads) {
  PayloadLruCache cache(2, 1000);
  cache.Put("A", Bytes(10));
  cache.Put("B", Bytes(10));
  // This read counts as a use: B becomes the oldest, so adding C evicts B and not A.
  ASSERT_TRUE(cache.TryGet("A"));
  cache.Put("C", Bytes(10));
  EXPECT_FALSE(cache.TryGet("B"));
  EXPECT_TRUE(cache.TryGet("A"));
  EXPECT_TRUE(cache.TryGet("C"));
  EXPECT_FALSE(cache.TryGet("a")) << "keys compare exactly";

  cache.Put("", Bytes(10));
  cache.Put("D", Bytes(0));
  cache.Put("E", nullptr);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_FALSE(cache.TryGet(""));

  // A payload above the byte bound evicts everything older and itself.
  const PayloadLruCache::Payload large = Bytes(1001);
  // 1001 bytes exceed the bound of 1000, so A and C go as well.
  cache.Put("L", large);
  EXPECT_EQ(cache.Count(), 0u);
  // The caller's shared pointer keeps the evicted bytes alive.
  EXPECT_EQ(large->size(), 1001u);

  cache.Put("A", Bytes(10));
  cache.Clear();
  EXPECT_FALSE(cache.TryGet("A"));
  cache.Put("A", Bytes(10));
  EXPECT_TRUE(cache.TryGet("A")) << "the bounds survive Clear";
}

TEST(PayloadLruCacheTest, RefusesBoundsNotAboveZero) {
  EXPECT_THROW(PayloadLruCache(0, 10), ArgumentOutOfRangeError);
  EXPECT_THROW(PayloadLruCache(10, 0), ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace kovra::gui
