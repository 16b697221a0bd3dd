#include "core/common/EscapedPathText.h"

#include <gtest/gtest.h>

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(EscapedPathTextTest, KeepsValidUtf8AndEscapesEverythingElse) {
  struct Case {
    std::string path;
    std::string shown;
  };
  for (const Case& c : {
           Case{"plain/name.txt", "plain/name.txt"},
           Case{"caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80", "caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
           Case{"bad\xFFname", "bad\\xFFname"},
           Case{"\xFE", "\\xFE"},
           Case{"cut\xC3", "cut\\xC3"},
           Case{"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
           Case{"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
           Case{"a\\b", "a\\\\b"},
           Case{"new\nline\ttab\rcr", "new\\nline\\ttab\\rcr"},
           Case{std::string("nul\0bell\x07" "del\x7F", 13), "nul\\x00bell\\x07del\\x7F"},
       }) {
    EXPECT_EQ(EscapedPathText::Of(c.path), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace kovra
