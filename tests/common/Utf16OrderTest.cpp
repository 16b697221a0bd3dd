#include "core/common/Utf16Order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(Utf16OrderTest, SortsSupplementaryCodePointsBelowTheTopOfTheBasicPlane) {
  const std::string grinning = "\xF0\x9F\x98\x80";    // U+1F600
  const std::string replacement = "\xEF\xBF\xBD";     // U+FFFD
  const std::string privateUse = "\xEE\x80\x80";      // U+E000
  std::vector<std::string> names{replacement, "b", grinning, "a", "B", privateUse, "ab", ""};
  std::sort(names.begin(), names.end(), Utf16Less{});
  const std::vector<std::string> expected{"", "B", "a", "ab", "b", grinning, privateUse,
                                          replacement};
  EXPECT_EQ(names, expected);
}

TEST(Utf16OrderTest, ComparesSupplementaryCodePointsByValue) {
  EXPECT_LT(Utf16Order::Compare("\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"), 0);
  EXPECT_EQ(Utf16Order::Compare("x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"), 0);
  EXPECT_GT(Utf16Order::Compare("\xED\x9F\xBF", "\x7F"), 0);  // U+D7FF above ASCII
}

}  // namespace
}  // namespace kovra
