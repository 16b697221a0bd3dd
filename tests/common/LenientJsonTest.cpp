#include "core/common/LenientJson.h"

#include <gtest/gtest.h>

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(LenientJsonTest, AcceptsWhatPeopleType) {
  const auto json = LenientJson::Parse(
      "\xEF\xBB\xBF// leading comment\n{ /* block */ \"a\": 1, \"url\": \"http://x/*y*/\",\n"
      "  \"list\": [1, 2, ], // trailing\n}\n garbage after the object");
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ((*json)["a"], 1);
  EXPECT_EQ((*json)["url"], "http://x/*y*/");
  EXPECT_EQ((*json)["list"].size(), 2u);
}

TEST(LenientJsonTest, BrokenOrEmptyTextGivesNoResult) {
  for (const char* text : {"", "   ", "{", "{\"a\": }", "// only a comment"}) {
    EXPECT_FALSE(LenientJson::Parse(text).has_value()) << text;
  }
}

TEST(LenientJsonTest, CaseInsensitiveLookupTakesTheLastMatch) {
  const auto json = LenientJson::Parse(R"({"ZstdLevel": 3, "zstdlevel": 7, "other": 1})");
  ASSERT_TRUE(json.has_value());
  const auto* level = LenientJson::FindIgnoreCase(*json, "zstdLevel");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(*level, 7);
  EXPECT_EQ(LenientJson::FindIgnoreCase(*json, "missing"), nullptr);
  EXPECT_EQ(LenientJson::FindIgnoreCase(LenientJson::Json::array(), "a"), nullptr);
}

}  // namespace
}  // namespace kovra
