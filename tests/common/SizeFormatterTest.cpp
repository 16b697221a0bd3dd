#include "core/common/SizeFormatter.h"

#include <gtest/gtest.h>

#include "core/common/KovraOsMemory.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(SizeFormatterTest, FormatsBytesInBinaryUnits) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {-1023, "-1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1280, "1.3 KiB"},
      {-2048, "-2.0 KiB"},
      {1048576, "1.0 MiB"},
      {1048575, "1024.0 KiB"},
      {1073741824LL * 3 / 2, "1.5 GiB"},
      {1099511627776LL * 5, "5.0 TiB"},
      {INT64_MIN, "-8388608.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeFormatter::FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(SizeFormatterTest, ScalesARangeByTheUnitOfItsTotal) {
  EXPECT_EQ(SizeFormatter::ScaleBytesRange(512, 2097152), (ScaledRange{"MiB", 0.00048828125, 2}));
  EXPECT_EQ(SizeFormatter::ScaleBytesRange(5, 10), (ScaledRange{"B", 5, 10}));
  EXPECT_EQ(SizeFormatter::ScaleBytesRange(2048, -2048), (ScaledRange{"KiB", 2, -2}));
}

TEST(SizeFormatterTest, ScalesBytesToTheLargestStepTheirMagnitudeReachesUpToALimit) {
  struct Case {
    std::int64_t bytes;
    int largestStep;
    ScaledBytes scaled;
  };
  const Case cases[] = {
      {0, 4, {0, 0}},
      {1023, 4, {1023, 0}},
      {1024, 4, {1, 1}},
      {1048575, 4, {1048575 / 1024.0, 1}},
      {1048576, 4, {1, 2}},
      {-2048, 4, {-2, 1}},
      {5LL << 40, 4, {5, 4}},
      {2048LL << 50, 5, {2048, 5}},
      {2048LL << 50, 3, {2048.0 * 1024 * 1024, 3}},
      {1536, 0, {1536, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeFormatter::ScaleBytes(c.bytes, c.largestStep), c.scaled) << c.bytes << " " << c.largestStep;
  }
}

TEST(KovraOsMemoryTest, ReadsMemAvailableInKibibytes) {
  test::TempDir temp;
  struct Case {
    const char* content;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {"MemTotal:       32768 kB\nMemFree:  100 kB\nMemAvailable:   16384 kB\n", 16777216},
      {"MemTotal:       32768 kB\nMemFree:  100 kB\n", 0},
      {"memavailable:   16384 kB\n", 0},
      {"MemAvailable:\n", 0},
      {"MemAvailable:   lots kB\n", 0},
      {"MemAvailable:   0 kB\n", 0},
      {"MemAvailable:   -5 kB\n", 0},
      {"MemAvailable:   +7 kB\n", 7168},
      {"MemAvailable:\t99999999999999999999 kB\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    test::WriteFile(temp / "meminfo", c.content);
    EXPECT_EQ(KovraOsMemory::TryGetAvailableMemoryBytesFrom((temp / "meminfo").string()), c.bytes)
        << c.content;
  }
  EXPECT_EQ(KovraOsMemory::TryGetAvailableMemoryBytesFrom((temp / "missing").string()), 0);
  EXPECT_GT(KovraOsMemory::TryGetAvailableMemoryBytesBestEffort(), 0);
}

}  // namespace
}  // namespace kovra
