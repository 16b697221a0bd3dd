#include "core/common/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(Utf8TextTest, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string input, expected;
  };
  const std::vector<Case> cases{
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                 // overlong lead bytes are never valid
      {"\xED\xA0\x80", r + r + r},         // an encoded surrogate
      {"\xE2\x82", r},                     // a sequence cut short is one subpart
      {"\xE2\x82" "A", r + "A"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},
      // Long ASCII runs are checked a word at a time: what follows a run must still be judged.
      {"0123456789abcdef\xFF", "0123456789abcdef" + r},
      {"abcdefg\xE2\x82\xAC then more ASCII", "abcdefg\xE2\x82\xAC then more ASCII"},
      {"abcdefgh\xE2\x82", "abcdefgh" + r},
      {"abcdefghijklmno\xC3", "abcdefghijklmno" + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Text::ReplaceInvalid(c.input), c.expected) << c.input;
    EXPECT_EQ(Utf8Text::IsValid(c.input), c.input == c.expected) << c.input;
    EXPECT_TRUE(Utf8Text::IsValid(Utf8Text::ReplaceInvalid(c.input)));
  }
}

}  // namespace
}  // namespace kovra
