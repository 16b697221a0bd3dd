#include <gtest/gtest.h>

#include <string>

#include "core/gc/GcBucketFunction.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

struct BucketCase {
  std::string id;
  int prefixLength;
  std::uint32_t bucket;
  std::string name;
};

TEST(GcBucketFunctionTest, HexPrefixesPickTheirBucketAndOtherIdsTheirFnvHash) {
  const BucketCase cases[] = {
      {"0123ab", 3, 0x012, "012"},
      {"ABC999", 3, 0xABC, "ABC"},
      {"abc999", 3, 0xABC, "ABC"},
      {"f", 1, 0xF, "F"},
      {"ffff0", 4, 0xFFFF, "FFFF"},
      {"0000", 4, 0, "0000"},
      {"00", 2, 0, "00"},
      // Too short, not hexadecimal or empty: FNV-1a over the UTF-16 code units.
      {"zz", 1, 0x5, "5"},
      {"zz", 2, 0x75, "75"},
      {"zz", 3, 0xB75, "B75"},
      {"zz", 4, 0xFB75, "FB75"},
      {"", 1, 0x5, "5"},
      {"", 2, 0xC5, "C5"},
      {"", 3, 0xDC5, "DC5"},
      {"", 4, 0x9DC5, "9DC5"},
      {"g123", 3, 0xAE2, "AE2"},
      {"\xC3\xA9", 4, 0x6C44, "6C44"},  // "é" is one UTF-16 code unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " p=" + std::to_string(c.prefixLength));
    EXPECT_EQ(GcBucketFunction::GetBucketIndex(c.id, c.prefixLength), c.bucket);
    EXPECT_EQ(GcBucketFunction::FormatBucket(c.bucket, c.prefixLength), c.name);
  }
}

TEST(GcBucketFunctionTest, NibblesAndBucketNames) {
  EXPECT_EQ(GcBucketFunction::HexNibble('0'), 0);
  EXPECT_EQ(GcBucketFunction::HexNibble('9'), 9);
  EXPECT_EQ(GcBucketFunction::HexNibble('a'), 10);
  EXPECT_EQ(GcBucketFunction::HexNibble('F'), 15);
  EXPECT_EQ(GcBucketFunction::HexNibble('g'), -1);
  EXPECT_EQ(GcBucketFunction::HexNibble(' '), -1);
  EXPECT_EQ(GcBucketFunction::TryParseHexPrefix("1x", 2), std::nullopt);
  EXPECT_EQ(GcBucketFunction::TryParseHexPrefix("1", 2), std::nullopt);
  EXPECT_EQ(GcBucketFunction::TryParseHexPrefix("1f", 2), 0x1Fu);
  EXPECT_EQ(GcBucketFunction::FormatBucket(0xA, 4), "000A");
  EXPECT_EQ(GcBucketFunction::FormatBucket(0xA, 1), "A");
  EXPECT_EQ(GcBucketFunction::FormatBucket(0x1AB, 5), "1AB");
}

}  // namespace
}  // namespace kovra
