#include "core/common/KovraConfig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/common/KovraPaths.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

class KovraConfigTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) {
    test::WriteFile(KovraPaths::GetConfigFilePath(w_.Str()), text);
  }
  test::TempDir w_;
};

TEST_F(KovraConfigTest, ValuesOfTheFileAndTheirEffectiveForms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> parallelism;
    std::optional<std::int32_t> level;
    int effectiveLevel;
  };
  const Case cases[] = {
      {R"({"defaultParallelism": 16, "zstdLevel": 9})", 16, 9, 9},
      {R"({"zstdLevel": 0})", std::nullopt, 0, 1},
      {R"({"zstdLevel": 23})", std::nullopt, 23, 22},
      {R"({"zstdLevel": -5})", std::nullopt, -5, 1},
      {R"({"zstdLevel": null})", std::nullopt, std::nullopt, 4},
      {R"({"zstdLevel": "9"})", std::nullopt, std::nullopt, 4},
      {R"({"zstdLevel": 9.5})", std::nullopt, std::nullopt, 4},
      {R"({"zstdLevel": 3, "ZSTDLEVEL": 7})", std::nullopt, 7, 7},
      {R"({"zstdLevel": 3, "ZSTDLEVEL": true})", std::nullopt, 3, 3},
      {R"({"zstdLevel": 3, "ZstdLevel": null})", std::nullopt, std::nullopt, 4},
      {R"({"zstdLevel": 4294967296, "defaultParallelism": -3})", -3, std::nullopt, 4},
      {R"({"zstdLevel": 2147483647, "defaultParallelism": -2147483648})", INT32_MIN, INT32_MAX, 22},
      {"// settings\n{ /* level */ \"zstdLevel\": 5, \"x\": {\"zstdLevel\": 1}, }", std::nullopt, 5,
       5},
      {R"({"zstdLevel": 6} and then some text)", std::nullopt, 6, 6},
  };
  for (const auto& c : cases) {
    Write(c.text);
    const auto config = KovraConfig::TryLoad(w_.Str());
    ASSERT_TRUE(config.has_value()) << c.text;
    EXPECT_EQ(config->DefaultParallelism, c.parallelism) << c.text;
    EXPECT_EQ(config->ZstdLevel, c.level) << c.text;
    EXPECT_EQ(KovraConfig::BuiltInDefaultZstdLevel(w_.Str()), c.effectiveLevel) << c.text;
  }
}

TEST_F(KovraConfigTest, MissingBlankOrBrokenFilesMeanDefaults) {
  const int processors = KovraConfig::AvailableProcessorCount();
  ASSERT_GE(processors, 1);
  EXPECT_FALSE(KovraConfig::TryLoad(w_.Str()).has_value());
  EXPECT_EQ(KovraConfig::BuiltInDefaultParallelism(w_.Str()), std::min(processors, 8));
  for (const char* text : {"", "  \n ", "[]", R"({"zstdLevel": 3)", "42"}) {
    Write(text);
    EXPECT_FALSE(KovraConfig::TryLoad(w_.Str()).has_value()) << text;
    EXPECT_EQ(KovraConfig::BuiltInDefaultZstdLevel(w_.Str()), 4) << text;
    EXPECT_EQ(KovraConfig::BuiltInDefaultParallelism(w_.Str()), std::min(processors, 8)) << text;
  }
}

TEST(KovraConfigParallelismTest, TheSmallerOfConfiguredAndAvailableProcessors) {
  struct Case {
    std::optional<std::int32_t> configured;
    int processors;
    int expected;
  };
  const Case cases[] = {
      {16, 4, 4}, {2, 4, 2}, {0, 4, 4}, {-3, 16, 8}, {std::nullopt, 16, 8},
      {std::nullopt, 3, 3}, {5, 0, 1}, {5, -1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KovraConfig::EffectiveParallelism(c.configured, c.processors), c.expected)
        << c.configured.value_or(-999) << " on " << c.processors;
  }
}

TEST(KovraConfigParseTest, ExplainsWhatIsWrong) {
  std::optional<KovraConfig> config;
  std::optional<std::string> error;
  EXPECT_FALSE(KovraConfig::TryParse(" ", config, error));
  EXPECT_EQ(error, "Config file is empty.");
  EXPECT_FALSE(KovraConfig::TryParse("[]", config, error));
  EXPECT_EQ(error, "Config JSON must be an object.");
  EXPECT_FALSE(config.has_value());
  EXPECT_FALSE(KovraConfig::TryParse(R"({"zstdLevel": 3)", config, error));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("JSON parse error: ", 0), 0u) << *error;
  EXPECT_GT(error->size(), std::string("JSON parse error: ").size());
  EXPECT_TRUE(KovraConfig::TryParse(R"({"defaultParallelism": 2,})", config, error));
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(config, (KovraConfig{2, std::nullopt}));
}

}  // namespace
}  // namespace kovra
